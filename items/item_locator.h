#pragma once

// The item counter locator: the address of the game global that roots the
// chain to the game's item table, found in the game's executable by a
// signature search. The routine that reports the game's "too many items"
// message pushes the message's address (0x68 and the address) and, a few
// bytes around that push, loads the global into the accumulator (0xA1 and the
// global's address). The message is found first; its file offset plus the
// image base 0x400000 is the address the push names.
//
// Both scans read their bytes in order through a buffer, never the whole
// file at once and never one byte per system call, with one step back per
// candidate push. They keep the game's own rules exactly, including where
// they do not step back (see the functions).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardomir::items {

// Where the game's executable is loaded: a file offset plus this is taken as
// the address of the same byte in memory.
inline constexpr std::uint32_t kImageBase = 0x400000;

// A file that cannot be opened or read; the text names it and says why.
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes read in order, with a move to any absolute offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes from the current offset into buffer; how many were
    // read, 0 at the end. Throws FileReadError when reading fails.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
    // Moves to an absolute offset; beyond the end the next read gives 0.
    virtual void seek(std::uint64_t offset) = 0;
};

// Bytes held by the caller (tests).
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    void seek(std::uint64_t offset) override { offset_ = offset; }
    // How many reads were asked of it.
    int reads() const { return reads_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t offset_ = 0;
    int reads_ = 0;
};

// A file opened read-only, as it is on disk. Throws FileReadError when it
// cannot be opened.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const std::filesystem::path& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    void seek(std::uint64_t offset) override;

private:
    std::string name_;
    int fd_ = -1;
};

// How many bytes one read of a source asks for.
inline constexpr std::size_t kScanBuffer = 256 * 1024;

// The file offset of the 'T' that begins the game's message: 'T', 'o', then
// the 19 bytes of "o many game items!" and its zero byte. 0 when there is
// none. A byte that fails the test for 'o' is not tried as a 'T' again, and a
// 19-byte block that does not match is consumed whole: scanning goes on
// behind it, so a message that begins inside it is not found.
std::uint64_t FindItemMessageOffset(ByteSource& source, std::size_t bufferSize = kScanBuffer);

// The operand of the load that goes with the push of the message's address.
// The push is 0x68 followed by b0 = offset & 0xFF, b1 = (offset >> 8) & 0xFF
// and b2 = ((offset >> 16) + 0x40) & 0xFF (the byte alone: its carry is
// dropped, the fourth byte is not compared); the byte that breaks a match is
// consumed and not tried as 0x68. For a push at P the bytes P - 44 to P + 55
// are examined and the first 0xA1 among them wins: its next four bytes read
// little-endian are the result. When none of them is 0xA1 the scan goes on
// from P + 56 with the next push. 0 when no push has a load near it. A push
// less than 44 bytes from the start of the file has a window from offset 0.
std::uint32_t FindCounterReference(ByteSource& source, std::uint64_t messageOffset,
                                   std::size_t bufferSize = kScanBuffer);

// FindCounterReference(FindItemMessageOffset()) over the file, opened once
// for each scan. Throws FileReadError when the file cannot be read.
std::uint32_t LocateItemCounter(const std::filesystem::path& executable);

// The pattern of the game's item signature, for programs that carry it (the
// simulated server) and for tests: a block of kSignatureBlockSize bytes that
// holds the message at kSignatureMessageAt and, further on, the load of
// global and a push naming the message, when the block stands at file offset
// blockOffset. The block begins and ends with runs of zero bytes, so that no
// byte around it can hide its message or its push from the scans.
inline constexpr std::size_t kSignatureBlockSize = 160;
inline constexpr std::size_t kSignatureMessageAt = 32;
std::vector<std::uint8_t> signatureBlock(std::uint64_t blockOffset, std::uint32_t global);

} // namespace vardomir::items
