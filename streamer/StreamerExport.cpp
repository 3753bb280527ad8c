// The library's two exports; everything else stays hidden.
#include "Streamer.h"
#include "StreamerTrace.h"

STREAMER_API StreamerIntf* createStreamer() { return new streamer::Streamer(); }

STREAMER_API void set_streamer_tracefun(StreamerTraceFun fun) { streamer::installTraceFun(std::move(fun)); }
