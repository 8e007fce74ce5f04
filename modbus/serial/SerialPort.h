#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A small blocking serial port, free of Qt so that it stays a thin shell over
// the system calls. It follows the Windows comm model (a device control block
// with speed, parity, stop bits and byte size, plus the five COMMTIMEOUTS
// values) because the Modbus transport reports reading and writing the state
// and the time-outs as distinct failures. The POSIX implementation keeps the
// same contract over termios and poll.
//
// Every operation returns false on failure and leaves the reason in the
// calling thread's last system error (errno, GetLastError), so the caller can
// fetch its text with lastSystemErrorText() right after the failed call.
namespace serial {

// Stop-bit codes as the Windows device control block has them.
enum StopBits : std::uint8_t { OneStopBit = 0, OneHalfStopBits = 1, TwoStopBits = 2 };

struct LineState {
    std::uint32_t baudRate = 0;
    // 0 none, 1 odd, 2 even, 3 mark, 4 space.
    std::uint8_t parity = 0;
    std::uint8_t stopBits = OneStopBit;
    std::uint8_t byteSize = 8;
};

// All in milliseconds, as the Windows driver keeps them. Writes return when
// all is written or after writeTotalConstant + writeTotalMultiplier × size
// (both zero: no limit). Reads take their wait with each call (see read): the
// transport records its intent in the read values, the driver's "return as
// soon as any byte is in" mode (MaxWait in the interval and the multiplier);
// on Windows each read then sets the driver's read values it needs, since
// not every driver (Wine's) keeps that mode.
inline constexpr std::uint32_t MaxWait = 0xFFFFFFFF;
struct Timeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the port for exclusive use: a second open of the same port, from
    // this process or another, fails. On POSIX the port is put into raw mode
    // at once (no line discipline), which is all a Windows COM port knows.
    // fileName is UTF-8.
    bool open(const std::string &fileName);
    void close();
    bool isOpen() const { return FHandle != InvalidHandle; }

    bool getState(LineState &state);
    // Changes speed, parity, stop bits and byte size; everything else of the
    // port's state stays as it is.
    bool setState(const LineState &state);
    bool getTimeouts(Timeouts &timeouts);
    bool setTimeouts(const Timeouts &timeouts);

    // Bounded by the write time-outs. A time-out is not a failure: the call
    // succeeds with fewer bytes than asked for.
    bool write(const std::uint8_t *data, std::size_t size, std::size_t &written);
    // Waits up to waitMs (at least 1) for the first byte, then returns at
    // once with what has arrived, up to size bytes. Nothing within waitMs is
    // not a failure: the call succeeds with no bytes.
    bool read(std::uint8_t *data, std::size_t size, std::uint32_t waitMs, std::size_t &received);
    // Drops whatever has arrived and not been read.
    bool discardInput();

private:
    static constexpr std::intptr_t InvalidHandle = -1;
    // A file descriptor on POSIX, a HANDLE on Windows (INVALID_HANDLE_VALUE
    // is -1 there as well).
    std::intptr_t FHandle = InvalidHandle;
#ifdef _WIN32
    // The read time-outs last given to the driver: ReadNow (return at once
    // with what is in), a wait in milliseconds for one byte, or unknown. They
    // are set only when a read needs others.
    static constexpr std::uint32_t ReadNow = 0;
    static constexpr std::uint32_t UnknownWait = 0xFFFFFFFF;
    std::uint32_t FReadWaitMs = UnknownWait;
    bool setReadWait(std::uint32_t waitMs);
#else
    // Windows keeps the time-outs in the driver; termios has nothing like
    // them, so the POSIX side keeps them here and applies them in write.
    Timeouts FTimeouts;
#endif
};

// Whether the name can stand for a serial port here, checked before anything
// is opened, so that no other kind of file is ever opened as a port. Windows:
// "COM1" to "COM256", with or without the "\\.\" device prefix, nothing
// else (not a file, share, console or other device). POSIX: any non-empty
// path without control characters; what is not a terminal fails to open.
bool isPortName(const std::string &fileName);

// The system's message (UTF-8) for the calling thread's last error code:
// strerror(errno) on POSIX, FormatMessageW(GetLastError()) on Windows.
std::string lastSystemErrorText();

} // namespace serial
