// Shared objects that look like the transcoder module but are not one of this build: built as
// test-stale-transcoder.so (a table with another ABI number) and test-entryless-transcoder.so
// (no entry at all). The loader must refuse both.

#include "convert/transcoder_module.h"

#ifndef LUMIO_TEST_NO_ENTRY
namespace {

void BindNothing(std::atomic<int>*, lumio::ConvertProgressCounters*) {}

lumio::ConvertOutcome ConvertNothing(const lumio::ConvertRequest&) {
    return lumio::kConvertFinished;
}

lumio::TranscoderModuleTable StaleTable() {
    lumio::TranscoderModuleTable table =
        lumio::MakeTranscoderModuleTable(&BindNothing, &ConvertNothing);
    ++table.abiVersion;
    return table;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const lumio::TranscoderModuleTable*
lumio_transcoder_module() {
    static const lumio::TranscoderModuleTable table = StaleTable();
    return &table;
}
#else
extern "C" __attribute__((visibility("default"))) int lumio_not_a_transcoder() {
    return 0;
}
#endif
