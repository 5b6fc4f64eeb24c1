// A small Windows program that stands in for the game server igi2.exe under
// Wine: a top-level window titled "IGI2 - Covert Strike", and the game port
// on 127.0.0.1 with the remote console and the status query in the forms the
// tool relies on. It is built with the MinGW cross compiler as a GUI program
// with its image at 0x400000, as the game's is.
//
//   igi2.exe [anything, ignored]
//   igi2.exe --probe   ends at once with exit code 0: Wine can run it
//
// standin.cfg in the current folder holds its settings, one "key=value" a
// line: port (26001), password (secret), hostname, items (40: the items for
// sale at each map start). Console commands of a sender that gave the
// password:
//   sv crash       writes through a null pointer: an unhandled access
//                  violation, for which Wine starts its crash debugger
//   sv exit        ends the program with exit code 0
//   sv items N     leaves N items of the item table for sale
//   sv restartmap  puts every item of the map back on sale
// Everything else is answered "Unknown command: " and the command. What it
// does is also printed on its standard output.
//
// Like the game it holds an item table in its memory, reached from a global
// through a chain of pointers ([G] -> +48 -> +420 -> +48 -> 254 records of
// 16 bytes, the first byte of a record zero while its item is for sale), and
// the routine that reports too many items pushes the message's address and
// loads G with the instruction 0xA1. It is linked with file offsets equal to
// the addresses' offsets from the image base, so the tool's locator finds G
// in the file as it finds the game's.
//
// The program is kept in parts (settings, items, console, status, window) so
// that more of the game can be added beside them.

// winsock2.h goes before windows.h, which would bring in the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kWindowTitle = "IGI2 - Covert Strike";
constexpr const char* kSettingsFile = "standin.cfg";
constexpr UINT kSocketMessage = WM_APP + 1;
constexpr int kHeaderSize = 24;
constexpr int kMaxDatagram = 2048;
constexpr int kMaxSessions = 16;

// ---- settings --------------------------------------------------------------

struct Settings {
    unsigned short port = 26001;
    char password[128] = "secret";
    char hostname[128] = "Wine stand-in";
    int items = 40;
};
Settings settings;

void copyText(char* to, std::size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from);
}

void readSettings()
{
    std::FILE* file = std::fopen(kSettingsFile, "r");
    if (!file)
        return;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (std::strcmp(line, "port") == 0)
            settings.port = static_cast<unsigned short>(std::atoi(value));
        else if (std::strcmp(line, "password") == 0)
            copyText(settings.password, sizeof settings.password, value);
        else if (std::strcmp(line, "hostname") == 0)
            copyText(settings.hostname, sizeof settings.hostname, value);
        else if (std::strcmp(line, "items") == 0)
            settings.items = std::atoi(value);
    }
    std::fclose(file);
}

// A line on the standard output, which the tool keeps in its output log.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::printf("igi2 stand-in: ");
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
    va_end(args);
}

// ---- items -----------------------------------------------------------------

constexpr int kItemRecords = 254;
constexpr int kItemRecordSize = 16;

} // namespace

// The game global and the chain behind it: 32-bit addresses, as the game's
// are (the image lies below 4 GiB in both builds).
extern "C" {
extern volatile std::uint32_t itemGlobal;
extern const char itemMessage[];
volatile std::uint32_t itemGlobal;
const char itemMessage[] = "Too many game items!";
}

namespace {

std::uint32_t chainA[16];
std::uint32_t chainB[112];
std::uint32_t chainC[16];
unsigned char itemTable[kItemRecords * kItemRecordSize];

std::uint32_t address(const void* p)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

void setItemsForSale(int count)
{
    for (int i = 0; i < kItemRecords; ++i)
        itemTable[i * kItemRecordSize] = i < count ? 0 : 1;
}

void buildItemTable()
{
    itemGlobal = address(chainA);
    chainA[48 / 4] = address(chainB);
    chainB[420 / 4] = address(chainC);
    chainC[48 / 4] = address(itemTable);
    setItemsForSale(settings.items);
}

// The game's report of too many items: it loads the global into the
// accumulator (0xA1 and the global's address) and pushes the message's
// address (0x68 and the address), written out byte by byte so that the
// compiler can choose neither form. The no-ops keep any other 0xA1 out of
// the 44 bytes before the push.
__attribute__((noinline)) void reportTooManyItems(int count)
{
    std::uint32_t global = 0;
    std::uintptr_t message = 0;
#if defined(__x86_64__)
    __asm__ volatile(".fill 48, 1, 0x90\n\t"
                     ".byte 0xA1\n\t"
                     ".quad %c[g]\n\t"
                     ".byte 0x68\n\t"
                     ".long %c[m]\n\t"
                     "popq %[out]"
                     : "=a"(global), [out] "=r"(message)
                     : [g] "i"(&itemGlobal), [m] "i"(itemMessage)
                     : "memory");
#else
    __asm__ volatile(".fill 48, 1, 0x90\n\t"
                     ".byte 0xA1\n\t"
                     ".long %c[g]\n\t"
                     ".byte 0x68\n\t"
                     ".long %c[m]\n\t"
                     "popl %[out]"
                     : "=a"(global), [out] "=r"(message)
                     : [g] "i"(&itemGlobal), [m] "i"(itemMessage)
                     : "memory");
#endif
    say("%s (%d asked, table at 0x%lx)", reinterpret_cast<const char*>(message), count,
        static_cast<unsigned long>(global));
}

// ---- game port -------------------------------------------------------------

SOCKET gamePort = INVALID_SOCKET;
unsigned long sequence = 0;

struct Session {
    unsigned long address;
    unsigned short port;
};
Session sessions[kMaxSessions];
int sessionCount = 0;
int nextSession = 0;

bool loggedIn(const sockaddr_in& from)
{
    for (int i = 0; i < sessionCount; ++i)
        if (sessions[i].address == from.sin_addr.s_addr && sessions[i].port == from.sin_port)
            return true;
    return false;
}

void logIn(const sockaddr_in& from)
{
    if (loggedIn(from))
        return;
    sessions[nextSession] = {from.sin_addr.s_addr, from.sin_port};
    nextSession = (nextSession + 1) % kMaxSessions;
    if (sessionCount < kMaxSessions)
        ++sessionCount;
}

void sendBytes(const char* bytes, int size, const sockaddr_in& to)
{
    sendto(gamePort, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A console reply: a 24-byte header, then the text.
void reply(const char* text, const sockaddr_in& to)
{
    char datagram[kMaxDatagram] = {};
    datagram[0] = static_cast<char>(0xFE);
    datagram[1] = static_cast<char>(0xFD);
    const unsigned long n = sequence++;
    for (int i = 0; i < 4; ++i)
        datagram[2 + i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    const int length = static_cast<int>(std::strlen(text));
    const int room = kMaxDatagram - kHeaderSize;
    std::memcpy(datagram + kHeaderSize, text, static_cast<std::size_t>(length < room ? length : room));
    sendBytes(datagram, kHeaderSize + (length < room ? length : room), to);
}

void status(const sockaddr_in& to)
{
    char text[1024];
    const int length = std::snprintf(text, sizeof text,
                                     "\\hostname\\%s\\gamever\\1.0\\mapname\\level3\\numplayers\\0\\maxplayers\\16"
                                     "\\uptime\\0\\timeleft\\15:00\\password\\0\\score_t0\\0\\score_t1\\0"
                                     "\\queryid\\1.1\\final\\",
                                     settings.hostname);
    sendBytes(text, length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1, to);
}

[[noreturn]] void crash()
{
    say("crashing on request");
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

void command(const char* text, const sockaddr_in& from)
{
    if (std::strcmp(text, "sv crash") == 0)
        crash();
    if (std::strcmp(text, "sv exit") == 0) {
        say("ending on request");
        std::exit(0);
    }
    if (std::strncmp(text, "sv items ", 9) == 0) {
        const int count = std::atoi(text + 9);
        if (count < 0 || count > kItemRecords) {
            reportTooManyItems(count);
        } else {
            setItemsForSale(count);
            say("%d items for sale", count);
        }
        reply("Items set", from);
        return;
    }
    if (std::strcmp(text, "sv restartmap") == 0) {
        setItemsForSale(settings.items);
        reply("Map restarted", from);
        return;
    }
    char answer[600];
    std::snprintf(answer, sizeof answer, "Unknown command: %.512s", text);
    reply(answer, from);
}

void onDatagram(const char* data, int size, const sockaddr_in& from)
{
    if (size >= 8 && std::memcmp(data, "\\status\\", 8) == 0) {
        status(from);
        return;
    }
    if (size < 1 || data[0] != '/')
        return;
    char text[kMaxDatagram];
    const int length = size - 1 < kMaxDatagram - 1 ? size - 1 : kMaxDatagram - 1;
    std::memcpy(text, data + 1, static_cast<std::size_t>(length));
    text[length] = '\0';
    if (std::strcmp(text, settings.password) == 0) {
        logIn(from);
        reply("Rcon access granted", from);
    } else if (!loggedIn(from)) {
        reply("Bad rcon password", from);
    } else {
        command(text, from);
    }
}

void readGamePort()
{
    for (;;) {
        char data[kMaxDatagram];
        sockaddr_in from{};
        int fromSize = sizeof from;
        const int n = recvfrom(gamePort, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0)
            return; // WSAEWOULDBLOCK: read all there was
        onDatagram(data, n, from);
    }
}

bool openGamePort(HWND window)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    gamePort = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (gamePort == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(gamePort, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        say("cannot bind the game port 127.0.0.1:%u (error %d)", settings.port, WSAGetLastError());
        return false;
    }
    // Datagrams arrive as window messages, so one message loop serves both.
    return WSAAsyncSelect(gamePort, window, kSocketMessage, FD_READ) == 0;
}

// ---- window ----------------------------------------------------------------

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kSocketMessage:
        readGamePort();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND openWindow(HINSTANCE instance)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "IGI2StandIn";
    if (!RegisterClassA(&windowClass))
        return nullptr;
    HWND window = CreateWindowA(windowClass.lpszClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 400, 200, nullptr, nullptr, instance, nullptr);
    if (window)
        ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    if (std::strstr(commandLine, "--probe"))
        return 0;
    readSettings();
    buildItemTable();
    say("item global at 0x%lx", static_cast<unsigned long>(address(const_cast<std::uint32_t*>(&itemGlobal))));
    HWND window = openWindow(instance);
    if (!window) {
        say("cannot open the window");
        return 1;
    }
    if (!openGamePort(window))
        return 1;
    say("serving on 127.0.0.1:%u", settings.port);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
