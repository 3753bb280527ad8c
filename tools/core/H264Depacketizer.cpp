#include "H264Depacketizer.h"

namespace {

constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kIdrSlice = 5;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kFragmentStart = 0x80;
constexpr uint8_t kFragmentEnd = 0x40;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

}  // namespace

std::vector<H264Depacketizer::Picture> H264Depacketizer::push(const RtpPacket& packet, bool lossBefore) {
    std::vector<Picture> done;
    const bool samePicture = current_ && current_->timestamp == packet.timestamp;
    // The lost packets were this picture's own, or the end of the one being
    // built and maybe the start of the next: both count as damaged.
    if (lossBefore) {
        inFragmentedUnit_ = false;
        if (current_)
            current_->damaged = true;
    }
    if (current_ && !samePicture) {
        done.push_back(std::move(*current_));
        current_.reset();
    }
    if (!current_) {
        current_ = Picture{};
        current_->timestamp = packet.timestamp;
        current_->damaged = lossBefore;
    }
    append(packet.payload, packet.payloadSize);
    if (packet.marker) {
        done.push_back(std::move(*current_));
        current_.reset();
        inFragmentedUnit_ = false;
    }
    return done;
}

void H264Depacketizer::append(const uint8_t* payload, std::size_t size) {
    if (size == 0)
        return;
    const uint8_t type = payload[0] & kTypeMask;
    if (type == kStapA) {
        // Units one after another, each after its 16-bit size.
        std::size_t at = 1;
        while (at + 2 <= size) {
            const std::size_t unit = std::size_t(payload[at] << 8 | payload[at + 1]);
            at += 2;
            if (unit == 0 || at + unit > size) {
                current_->damaged = true;
                return;
            }
            appendUnit(payload + at, unit);
            at += unit;
        }
    } else if (type == kFuA) {
        appendFragment(payload, size);
    } else if (type >= 1 && type < kStapA) {
        appendUnit(payload, size);
    }
}

void H264Depacketizer::appendUnit(const uint8_t* unit, std::size_t size) {
    if ((unit[0] & kTypeMask) == kIdrSlice)
        current_->key = true;
    auto& bytes = current_->bytes;
    bytes.insert(bytes.end(), std::begin(kStartCode), std::end(kStartCode));
    bytes.insert(bytes.end(), unit, unit + size);
}

void H264Depacketizer::appendFragment(const uint8_t* payload, std::size_t size) {
    if (size < 2) {
        current_->damaged = true;
        return;
    }
    const uint8_t header = payload[1];
    if ((header & kTypeMask) == kIdrSlice)
        current_->key = true;
    auto& bytes = current_->bytes;
    if (header & kFragmentStart) {
        // The unit's own header: the indicator's upper bits, the fragment's type.
        const uint8_t unitHeader = uint8_t((payload[0] & ~kTypeMask) | (header & kTypeMask));
        bytes.insert(bytes.end(), std::begin(kStartCode), std::end(kStartCode));
        bytes.push_back(unitHeader);
        inFragmentedUnit_ = true;
    } else if (!inFragmentedUnit_) {
        // The start of this unit is lost (or was before we joined).
        current_->damaged = true;
        return;
    }
    bytes.insert(bytes.end(), payload + 2, payload + size);
    if (header & kFragmentEnd)
        inFragmentedUnit_ = false;
}
