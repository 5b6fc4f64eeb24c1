// libFuzzer target over every rule that reads outside text or bytes: the
// settings record, the tool's settings file, rcon reply framing, finger lines,
// status replies (the pure readers and the whole parse on an engine), numbers
// and code pages. The first byte picks the reader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "channel/rcon.h"
#include "engine/text.h"
#include "roster/roster.h"
#include "roster/status_board.h"
#include "shell/settings_record.h"
#include "shell/shell.h"
#include "shell/tool_settings.h"
#include "tests/support/doubles.h"

using namespace vardomir;

namespace {

testing::Rig& rig()
{
    static auto r = [] {
        auto made = std::make_unique<testing::Rig>();
        made->serve();
        return made;
    }();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 8) {
    case 0: {
        const auto decoded = decodeSettingsRecord(input);
        const std::string again = encodeSettingsRecord(decoded.record);
        if (again.size() != kSettingsRecordSize)
            __builtin_trap();
        break;
    }
    case 1:
        (void)parseToolSettings(input);
        (void)allowedPanelAddresses(input);
        break;
    case 2:
        (void)rcon::replyText(input);
        (void)readFingerLine(input);
        (void)fingerAddress(input);
        (void)fingerId(input);
        break;
    case 3:
        (void)playerListStart(input);
        (void)readStatusPass(input);
        (void)StatusValue(input, "player");
        break;
    case 4:
        (void)StrToIntDef(input, 0);
        break;
    case 5:
        (void)toWireAscii(input);
        (void)toCodePage(input);
        (void)fromCodePage(input);
        (void)splitLines(input);
        (void)recordLines(input);
        break;
    case 6:
    case 7:
        rig().engine->run([&] { rig().engine->status.ParseStatus(bytesToAscii(input)); });
        break;
    }
    return 0;
}
