#include "items/item_locator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace vardomir::items {

namespace {

// The message as the game stores it, behind its "To": 18 letters and a zero.
constexpr char kMessageRest[] = "o many game items!";
constexpr std::size_t kMessageBlock = 19;
constexpr std::size_t kMessageSize = 2 + kMessageBlock;
constexpr std::uint8_t kPush = 0x68;
constexpr std::uint8_t kLoad = 0xA1;
constexpr std::uint64_t kWindowBefore = 44;
constexpr std::uint64_t kWindowSize = 100;
// Bytes of the previous buffer kept in front of the next one, so that the
// step back to a push's window stays in memory.
constexpr std::size_t kKeepBehind = 64;

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Reads a source in order through a buffer: one read of the source per
// buffer, and a step back within what is still buffered costs nothing.
class ByteReader {
public:
    ByteReader(ByteSource& source, std::size_t bufferSize)
        : source_(source), buffer_(std::max(bufferSize, kKeepBehind * 2))
    {
    }

    // The offset of the next byte.
    std::uint64_t position() const { return start_ + index_; }

    // The next byte; nullopt at the end.
    std::optional<std::uint8_t> next()
    {
        if (index_ == length_ && !fill())
            return std::nullopt;
        return buffer_[index_++];
    }

    // Moves on to the next byte equal to value (it is the next byte then);
    // false at the end.
    bool skipTo(std::uint8_t value)
    {
        for (;;) {
            if (index_ < length_) {
                const void* hit = std::memchr(buffer_.data() + index_, value, length_ - index_);
                if (hit) {
                    index_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buffer_.data());
                    return true;
                }
                index_ = length_;
            }
            if (!fill())
                return false;
        }
    }

    // Up to size bytes into out; fewer only at the end.
    std::size_t block(std::uint8_t* out, std::size_t size)
    {
        std::size_t done = 0;
        while (done < size) {
            if (index_ == length_ && !fill())
                break;
            const std::size_t n = std::min(size - done, length_ - index_);
            std::memcpy(out + done, buffer_.data() + index_, n);
            index_ += n;
            done += n;
        }
        return done;
    }

    void seek(std::uint64_t offset)
    {
        if (offset >= start_ && offset <= start_ + length_) {
            index_ = static_cast<std::size_t>(offset - start_);
            return;
        }
        start_ = offset;
        index_ = 0;
        length_ = 0;
        source_.seek(offset);
    }

private:
    // Reads the next part of the source behind what is buffered, keeping the
    // last bytes of the buffer in front. False at the end of the source.
    bool fill()
    {
        const std::size_t keep = std::min(kKeepBehind, length_);
        std::memmove(buffer_.data(), buffer_.data() + length_ - keep, keep);
        start_ += length_ - keep;
        index_ = keep;
        length_ = keep;
        const std::size_t n = source_.read(buffer_.data() + keep, buffer_.size() - keep);
        length_ += n;
        return n > 0;
    }

    ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    // Offset of buffer_[0]; buffer_[index_] is the next byte; length_ bytes are valid.
    std::uint64_t start_ = 0;
    std::size_t index_ = 0;
    std::size_t length_ = 0;
};

} // namespace

std::size_t MemoryByteSource::read(std::uint8_t* buffer, std::size_t size)
{
    ++reads_;
    if (offset_ >= bytes_.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
}

FileByteSource::FileByteSource(const std::filesystem::path& path) : name_(path.filename().string())
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw FileReadError(name_ + " cannot be opened: " + errnoText(errno));
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileByteSource::~FileByteSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t FileByteSource::read(std::uint8_t* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw FileReadError(name_ + " cannot be read: " + errnoText(errno));
    }
}

void FileByteSource::seek(std::uint64_t offset)
{
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        throw FileReadError(name_ + " cannot be read: " + errnoText(errno));
}

std::uint64_t FindItemMessageOffset(ByteSource& source, std::size_t bufferSize)
{
    ByteReader in(source, bufferSize);
    for (;;) {
        if (!in.skipTo('T'))
            return 0;
        in.next();
        const auto o = in.next();
        if (!o)
            return 0;
        if (*o != 'o')
            continue; // this byte is not tried as a 'T'
        std::uint8_t rest[kMessageBlock];
        const std::size_t n = in.block(rest, kMessageBlock);
        if (n == kMessageBlock && std::memcmp(rest, kMessageRest, kMessageBlock - 1) == 0 &&
            rest[kMessageBlock - 1] == 0)
            return in.position() - kMessageSize;
        // No step back: the scan goes on behind the block.
    }
}

std::uint32_t FindCounterReference(ByteSource& source, std::uint64_t messageOffset, std::size_t bufferSize)
{
    const std::uint8_t pattern[3] = {
        static_cast<std::uint8_t>(messageOffset & 0xFF),
        static_cast<std::uint8_t>((messageOffset >> 8) & 0xFF),
        static_cast<std::uint8_t>((((messageOffset >> 16) & 0xFF) + (kImageBase >> 16)) & 0xFF),
    };
    ByteReader in(source, bufferSize);
    for (;;) {
        if (!in.skipTo(kPush))
            return 0;
        in.next();
        bool match = true;
        for (const std::uint8_t expected : pattern) {
            const auto b = in.next();
            if (!b)
                return 0;
            if (*b != expected) {
                match = false; // consumed, not tried as a push
                break;
            }
        }
        if (!match)
            continue;
        const std::uint64_t push = in.position() - 4;
        const std::uint64_t from = push >= kWindowBefore ? push - kWindowBefore : 0;
        const std::uint64_t to = push + (kWindowSize - kWindowBefore); // one past P + 55
        in.seek(from);
        while (in.position() < to) {
            const auto b = in.next();
            if (!b)
                break; // the next read for a push meets the end
            if (*b != kLoad)
                continue;
            std::uint8_t operand[4];
            if (in.block(operand, 4) < 4)
                return 0;
            return static_cast<std::uint32_t>(operand[0]) | static_cast<std::uint32_t>(operand[1]) << 8 |
                   static_cast<std::uint32_t>(operand[2]) << 16 | static_cast<std::uint32_t>(operand[3]) << 24;
        }
    }
}

std::uint32_t LocateItemCounter(const std::filesystem::path& executable)
{
    std::uint64_t offset = 0;
    {
        FileByteSource file(executable);
        offset = FindItemMessageOffset(file);
    }
    FileByteSource file(executable);
    return FindCounterReference(file, offset);
}

std::vector<std::uint8_t> signatureBlock(std::uint64_t blockOffset, std::uint32_t global)
{
    std::vector<std::uint8_t> block(kSignatureBlockSize, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            block[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The message: "To", the rest, its zero (already there).
    block[kSignatureMessageAt] = 'T';
    block[kSignatureMessageAt + 1] = 'o';
    std::memcpy(block.data() + kSignatureMessageAt + 2, kMessageRest, kMessageBlock - 1);
    // mov eax, [global]; push offset message. The push's window (60 to 159
    // of the block) holds no other 0xA1.
    constexpr std::size_t kLoadAt = 96;
    constexpr std::size_t kPushAt = 104;
    block[kLoadAt] = kLoad;
    put32(kLoadAt + 1, global);
    block[kPushAt] = kPush;
    put32(kPushAt + 1, static_cast<std::uint32_t>(blockOffset + kSignatureMessageAt) + kImageBase);
    return block;
}

} // namespace vardomir::items
