#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Checksum of the settings file: CRC-32 with the reflected polynomial
// 0xEDB88320 and initial value 0xFFFFFFFF but no final inversion (the
// catalogued CRC-32/JAMCRC). Files in the field carry this form, so it must
// not be "corrected" to the common CRC-32.
inline constexpr quint32 FileCrcInit() {
    return 0xFFFFFFFFu;
}
quint32 FileCrcUpdate(quint32 CRC, QByteArrayView Bytes);
