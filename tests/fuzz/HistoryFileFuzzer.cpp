// The history file as it may be found after a crash, a full disk or another
// program's write: loading must never fail hard, and whatever was loaded
// must come back unchanged after a save, so that nothing the user kept is
// lost by merely starting and ending the client.
#include "HistoryList.h"
#include "QuietTraces.h"
#include "ScratchFile.h"

#include <cstdlib>

namespace {

bool sameEntries(const HistoryList& a, const HistoryList& b) {
    if (a.count() != b.count())
        return false;
    for (int i = 0; i < a.count(); ++i) {
        const auto& x = a.entry(i);
        const auto& y = b.entry(i);
        if (x.ip != y.ip || x.port != y.port || x.name != y.name || x.serial != y.serial || y.version != 0 ||
            y.mask != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietTraces::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const ScratchFile file("server_list.dat");
    file.write(data, size);
    const QString path = QString::fromStdString(file.path());

    HistoryList loaded(path);
    loaded.load();
    if (!loaded.save())
        std::abort();
    HistoryList reloaded(path);
    reloaded.load();
    if (!sameEntries(loaded, reloaded))
        std::abort();
    return 0;
}
