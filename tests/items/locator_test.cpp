// The item counter locator: each rule of its two scans over small byte
// fixtures, read through buffers of several sizes (so that the buffer ends
// fall everywhere, the step back to a push's window among them); the file
// scan, and an unreadable igi2.exe ending the program.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "items/item_locator.h"
#include "platform/files.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using items::FindCounterReference;
using items::FindItemMessageOffset;
using items::MemoryByteSource;

// The message includes its zero byte, 21 bytes in all; the "without its zero byte" case shows the
// scan requires that byte.
const std::string kMessage = std::string("Too many game items!") + '\0';

// A file image: filler bytes that no scan stops at, with pieces put in place.
struct Image {
    // Filled with 0x90 bytes; put() writes pieces over this filler.
    std::vector<std::uint8_t> bytes;
    explicit Image(std::size_t size) : bytes(size, 0x90) {}
    Image& put(std::size_t at, std::string_view text)
    {
        // A piece that runs past the end grows the image with more filler.
        if (bytes.size() < at + text.size())
            bytes.resize(at + text.size(), 0x90);
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
    Image& put32(std::size_t at, std::uint8_t opcode, std::uint32_t value)
    {
        // The opcode comes first, then the value low byte first. For example, push of 0x1234
        // writes 68 34 12 40 00, since 0x1234 + 0x400000 is 0x401234.
        std::string b(1, static_cast<char>(opcode));
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>(value >> (8 * i));
        return put(at, b);
    }
    // The game's push of the message at offset: 0x68, then offset + 0x400000.
    Image& push(std::size_t at, std::uint32_t messageOffset) { return put32(at, 0x68, messageOffset + 0x400000); }
    // The load of the global: 0xA1, then its address.
    Image& load(std::size_t at, std::uint32_t global) { return put32(at, 0xA1, global); }
    // Cut after size bytes.
    Image& end(std::size_t size)
    {
        // Truncates the image, which can cut through a piece already put.
        bytes.resize(size);
        return *this;
    }
};

// Buffer sizes from the smallest the reader takes to more than any fixture.
const std::size_t kBufferSizes[] = {1, 128, 129, 200, 4096};

// Each call builds a fresh source, so every scan starts at byte 0; a result of 0 means no message
// was found.
std::uint64_t messageOffset(const Image& image, std::size_t buffer)
{
    MemoryByteSource source(image.bytes);
    return FindItemMessageOffset(source, buffer);
}

// Scans for a push of the given message offset and returns the address of a load near it, or 0.
std::uint32_t reference(const Image& image, std::uint64_t offset, std::size_t buffer)
{
    MemoryByteSource source(image.bytes);
    return FindCounterReference(source, offset, buffer);
}

TEST(ItemMessageScan, FindsTheMessageByTheGameRules)
{
    struct Case {
        const char* what;
        Image image;
        std::uint64_t expected;
    };
    // rest drops "To", so "T" + rest is "To many game items!" with a single 'o'.
    const std::string rest = kMessage.substr(2);
    // In "'T' 'T' 'o'", the second 'T' is used up as the would-be 'o', so the message at 101 is
    // missed. After "To" at 100, bytes up to 120 are skipped, so a message at 110 is not seen but
    // one at 250 is.
    const Case cases[] = {
        {"the message", Image(400).put(300, kMessage), 300},
        {"the message ending the file", Image(300).put(279, kMessage), 279},
        {"no message", Image(400), 0},
        {"without its zero byte", Image(400).put(100, kMessage.substr(0, 20) + "!"), 0},
        {"cut by the end of the file", Image(120).put(100, kMessage).end(119), 0},
        {"a single 'o' after the 'T'", Image(400).put(100, "T" + rest), 0},
        {"'T' 'T' 'o': the second 'T' is taken by the test for 'o'", Image(400).put(100, "T" + kMessage), 0},
        {"found after a 'T' followed by another letter", Image(400).put(100, "Tx" + kMessage), 102},
        {"a message inside the 19 bytes after a false 'To' is not found", Image(400).put(100, "To").put(110, kMessage),
         0},
        {"a later copy is found then", Image(400).put(100, "To").put(110, kMessage).put(250, kMessage), 250},
        {"case counts", Image(400).put(100, "TOO MANY GAME ITEMS!").put(200, "too many game items!"), 0},
        {"the first of two", Image(400).put(90, kMessage).put(200, kMessage), 90},
    };
    // Running every case with every buffer size puts the buffer ends at different places inside
    // each piece.
    for (const Case& c : cases)
        for (const std::size_t buffer : kBufferSizes)
            EXPECT_EQ(messageOffset(c.image, buffer), c.expected) << c.what << ", buffer " << buffer;
}

// The push of X occupies bytes P to P + 4, and a load counts from P - 44 through P + 55.
TEST(CounterReferenceScan, TakesTheFirstLoadAroundThePush)
{
    constexpr std::uint32_t X = 0x1234; // the message's offset
    constexpr std::uint32_t G = 0x0BADCAFE;
    constexpr std::size_t P = 1000;
    struct Case {
        const char* what;
        Image image;
        std::uint32_t expected;
    };
    // In the 0x8B case, bytes P - 2 and P - 1 are A1 05 and the push follows with 68 34 12, so the
    // load reads 05 68 34 12, which is 0x12346805. It lies before P + 10, so it wins.
    const Case cases[] = {
        {"the load ten bytes before the push", Image(2000).push(P, X).load(P - 10, G), G},
        {"the load after the push", Image(2000).push(P, X).load(P + 20, G), G},
        {"the earliest 0xA1 wins, before the push too", Image(2000).push(P, X).load(P - 44, 0x11111111).load(P + 10, G),
         0x11111111},
        {"an 0xA1 inside another instruction counts", Image(2000).push(P, X).put(P - 3, "\x8B\xA1\x05").load(P + 10, G),
         0x12346805},
        {"the window ends at P + 55", Image(2000).push(P, X).load(P + 55, G), G},
        {"a load at P - 45 is outside it", Image(2000).push(P, X).load(P - 45, G), 0},
        {"a load at P + 56 is outside it", Image(2000).push(P, X).load(P + 56, G), 0},
        {"no push", Image(2000).load(P, G), 0},
        {"the fourth byte of the push is not compared",
         Image(2000).put32(P, 0x68, (X + 0x400000) | 0x7F000000u).load(P + 8, G), G},
        {"a push of another address", Image(2000).push(P, X + 1).load(P + 8, G), 0},
        {"two pushes, only the second with a load: the second's",
         Image(3000).push(P, X).push(P + 400, X).load(P + 420, G), G},
        {"a later push found after a window without a load",
         Image(3000).push(P, X).push(P + 60, X).load(P + 60 + 50, G), G},
        {"a push whose window holds the next push's load", Image(3000).push(P, X).push(P + 40, X).load(P + 50, G), G},
        {"0x68 0x68 ...: the second 0x68 is taken as the first address byte",
         Image(2000).put(P - 1, "\x68").push(P, X).load(P + 8, G), 0},
        {"the window reaches back only to the file's start", Image(200).push(20, X).load(0, G), G},
        {"a window cut by the end of the file", Image(1030).push(P, X).end(P + 30), 0},
        {"a load with less than four bytes after it", Image(1030).push(P, X).put(P + 10, "\xA1\x01\x02").end(P + 13),
         0},
    };
    // As with the message scan, every buffer size must give the same answer.
    for (const Case& c : cases)
        for (const std::size_t buffer : kBufferSizes)
            EXPECT_EQ(reference(c.image, X, buffer), c.expected) << c.what << ", buffer " << buffer;
}

// Only the three low bytes of offset + 0x400000 are compared, each on its own.
TEST(CounterReferenceScan, ComparesTheThirdByteAloneWithItsCarryDropped)
{
    constexpr std::uint32_t G = 0x0C0FFEE0;
    // 0xC01234 + 0x400000 is 0x1001234: the third byte 0x00, the carry lost.
    EXPECT_EQ(reference(Image(300).put(100, std::string("\x68\x34\x12\x00\x99", 5)).load(120, G), 0xC01234, 200), G);
    // Third byte 0x01 does not match the 0x00 from the sum, so nothing is found.
    EXPECT_EQ(reference(Image(300).put(100, "\x68\x34\x12\x01").load(120, G), 0xC01234, 200), 0u)
        << "the carry does not reach the third byte";
    // No message: offset 0, the pattern 0x00 0x00 0x40.
    EXPECT_EQ(reference(Image(300).put(100, std::string("\x68\x00\x00\x40", 4)).load(90, G), 0, 200), G);
}

TEST(ItemLocator, ReadsThroughItsBufferNotByteByByte)
{
    // A megabyte with the signature at its end, read in 64 KiB parts.
    const std::size_t size = 1 << 20;
    // The signature block fills the last kSignatureBlockSize bytes of the megabyte.
    const std::size_t block = size - items::kSignatureBlockSize;
    Image image(size);
    const auto signature = items::signatureBlock(block, 0x30000000);
    std::copy(signature.begin(), signature.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(block));
    MemoryByteSource first(image.bytes);
    const std::uint64_t offset = FindItemMessageOffset(first, 64 * 1024);
    EXPECT_EQ(offset, block + items::kSignatureMessageAt);
    // Sixteen 64 KiB buffers cover the megabyte, so at most 18 reads rules out a byte-by-byte
    // reader while leaving room for two more.
    EXPECT_LE(first.reads(), 18);
    MemoryByteSource second(image.bytes);
    EXPECT_EQ(FindCounterReference(second, offset, 64 * 1024), 0x30000000u);
    EXPECT_LE(second.reads(), 18);
}

TEST(ItemLocator, ScansTheFileAndRefusesOneItCannotRead)
{
    TempDir dir;
    const auto exe = dir / "igi2.exe";
    Image image(5000);
    // The message is at 4000, the push of offset 4000 at 300, and the load ten bytes before the
    // push at 290.
    image.put(4000, kMessage).push(300, 4000).load(290, 0x00C0FFEE);
    files::writeAll(exe, std::string(image.bytes.begin(), image.bytes.end()));
    EXPECT_EQ(items::LocateItemCounter(exe), 0x00C0FFEEu);

    // A two-byte file holds neither message nor push, and gives 0 rather than an error.
    files::writeAll(exe, "MZ");
    EXPECT_EQ(items::LocateItemCounter(exe), 0u) << "neither message nor push";
    // A missing file and a directory both throw FileReadError instead of returning 0.
    EXPECT_THROW(items::LocateItemCounter(dir / "missing.exe"), items::FileReadError);
    std::filesystem::create_directory(dir / "folder.exe");
    EXPECT_THROW(items::LocateItemCounter(dir / "folder.exe"), items::FileReadError);
}

TEST(ItemLocator, LoadingTheSettingsStoresTheAddressAndShowsIt)
{
    Rig rig;
    Image image(5000);
    image.put(4000, kMessage).push(300, 4000).load(290, 0x00ABCDEF);
    files::writeAll(rig.dir / "igi2.exe", std::string(image.bytes.begin(), image.bytes.end()));
    rig.load();
    EXPECT_EQ(rig.engine->ItemCounterAddress, 0x00ABCDEFu);
    // The checkbox shows the address in decimal: 11259375 is 0xABCDEF.
    EXPECT_EQ(rig.engine->ui.text(ctl::itemchb), "Control Items   (11259375)");
    // After the Button11 click the same address is shown in hex.
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button11)});
    EXPECT_EQ(rig.engine->ui.text(ctl::itemchb), "Controls  Items (abcdef)");
    EXPECT_TRUE(rig.dialogs.shown.empty());
}

TEST(ItemLocator, AnUnreadableGameFileEndsTheProgram)
{
    Rig rig;
    // There (FormCreate found it), but a folder that cannot be read as a file.
    std::filesystem::remove(rig.dir / "igi2.exe");
    // A directory in place of the game file makes the read fail when the form is shown.
    std::filesystem::create_directory(rig.dir / "igi2.exe");
    // Timer2 is switched on first, so the check at the end shows that the exit switches it off
    // too.
    rig.engine->Timer2.setEnabled(true);
    rig.writeSettings({.ServerIP = "127.0.0.1", .RconPassword = "pw"});
    try {
        rig.engine->run([&] { rig.engine->shell.FormShow(); });
        FAIL() << "the program goes on";
    } catch (const ProgramExit& exit) {
        // Showing the form ends the program with ProgramExit code 1, after one fatal dialog.
        EXPECT_EQ(exit.code, 1);
    }
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text, "***ERROR*** , igi2.exe not found |Quit|");
    EXPECT_EQ(rig.dialogs.shown[0].title, "Fatal Error!");
    EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::Error);
    // Every timer of the engine must be off after the exit.
    for (Timer* t : rig.engine->timers())
        EXPECT_FALSE(t->enabled()) << t->name();
}

} // namespace
} // namespace vardomir::testing
