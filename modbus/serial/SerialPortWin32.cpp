#ifdef _WIN32

#include "modbus/serial/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace serial {
namespace {

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring toWide(const std::string &text) {
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

std::string toUtf8(const wchar_t *text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

} // namespace

bool isPortName(const std::string &fileName) {
    std::string name = fileName;
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    if (name.size() < 4 || name.size() > 6 ||
        (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0))
        return false;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        number = number * 10 + (name[i] - '0');
    }
    return name[3] != '0' && number >= 1 && number <= 256;
}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string &fileName) {
    close();
    // No sharing: Windows itself refuses a second open of the port.
    const HANDLE handle = ::CreateFileW(toWide(fileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FHandle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

void SerialPort::close() {
    if (!isOpen())
        return;
    ::CloseHandle(handleOf(FHandle));
    FHandle = InvalidHandle;
    FReadWaitMs = UnknownWait;
}

bool SerialPort::getState(LineState &state) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handleOf(FHandle), &dcb))
        return false;
    state.baudRate = dcb.BaudRate;
    state.parity = dcb.Parity;
    state.stopBits = dcb.StopBits;
    state.byteSize = dcb.ByteSize;
    return true;
}

bool SerialPort::setState(const LineState &state) {
    // The rest of the block (flow control, the parity-check flag, special
    // characters) is written back as the driver reported it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handleOf(FHandle), &dcb))
        return false;
    dcb.BaudRate = state.baudRate;
    dcb.Parity = state.parity;
    dcb.StopBits = state.stopBits;
    dcb.ByteSize = state.byteSize;
    return ::SetCommState(handleOf(FHandle), &dcb) != 0;
}

bool SerialPort::getTimeouts(Timeouts &timeouts) {
    COMMTIMEOUTS t{};
    if (!::GetCommTimeouts(handleOf(FHandle), &t))
        return false;
    timeouts.readInterval = t.ReadIntervalTimeout;
    timeouts.readTotalMultiplier = t.ReadTotalTimeoutMultiplier;
    timeouts.readTotalConstant = t.ReadTotalTimeoutConstant;
    timeouts.writeTotalMultiplier = t.WriteTotalTimeoutMultiplier;
    timeouts.writeTotalConstant = t.WriteTotalTimeoutConstant;
    return true;
}

bool SerialPort::setTimeouts(const Timeouts &timeouts) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.readInterval;
    t.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    if (!::SetCommTimeouts(handleOf(FHandle), &t))
        return false;
    // Each read sets the read time-outs it needs (see read).
    FReadWaitMs = UnknownWait;
    return true;
}

bool SerialPort::write(const std::uint8_t *data, std::size_t size, std::size_t &written) {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(handleOf(FHandle), data, static_cast<DWORD>(size), &done, nullptr);
    written = done;
    return ok != 0;
}

bool SerialPort::read(std::uint8_t *data, std::size_t size, std::uint32_t waitMs,
                      std::size_t &received) {
    received = 0;
    HANDLE handle = handleOf(FHandle);
    // What is in already: with the interval at MAXDWORD and no totals the
    // driver returns at once.
    DWORD done = 0;
    if (!setReadWait(ReadNow) ||
        !::ReadFile(handle, data, static_cast<DWORD>(size), &done, nullptr))
        return false;
    if (done > 0 || size == 0) {
        received = done;
        return true;
    }
    // Nothing yet: one byte with a plain total time-out, which every driver
    // (and Wine) keeps, then at once whatever came with it. The documented
    // "return as soon as any byte is in" mode (interval and multiplier at
    // MAXDWORD) is not kept everywhere: Wine waits the whole time-out in it.
    if (!setReadWait(std::max<std::uint32_t>(waitMs, 1)) ||
        !::ReadFile(handle, data, 1, &done, nullptr))
        return false;
    if (done == 0)
        return true;
    DWORD more = 0;
    if (size > 1 && (!setReadWait(ReadNow) ||
                     !::ReadFile(handle, data + 1, static_cast<DWORD>(size - 1), &more, nullptr)))
        return false;
    received = 1 + more;
    return true;
}

bool SerialPort::setReadWait(std::uint32_t waitMs) {
    if (waitMs == FReadWaitMs)
        return true;
    COMMTIMEOUTS t{};
    if (!::GetCommTimeouts(handleOf(FHandle), &t))
        return false;
    t.ReadIntervalTimeout = waitMs == ReadNow ? MAXDWORD : 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = waitMs == ReadNow ? 0 : waitMs;
    if (!::SetCommTimeouts(handleOf(FHandle), &t))
        return false;
    FReadWaitMs = waitMs;
    return true;
}

bool SerialPort::discardInput() {
    return ::PurgeComm(handleOf(FHandle), PURGE_RXCLEAR) != 0;
}

std::string lastSystemErrorText() {
    const DWORD error = ::GetLastError();
    wchar_t *buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return "System error " + std::to_string(error);
    // System messages end in ".\r\n"; the text is followed by our own
    // punctuation, so trailing blanks and periods go.
    int end = static_cast<int>(length);
    while (end > 0 && (buffer[end - 1] <= L' ' || buffer[end - 1] == L'.'))
        --end;
    std::string text = toUtf8(buffer, end);
    ::LocalFree(buffer);
    return text;
}

} // namespace serial

#endif
