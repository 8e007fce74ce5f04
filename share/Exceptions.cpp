/*
 * Keeps each message in UTF-8 as well, so what() can return a pointer that lives with the
 * exception.
 */
#include "share/Exceptions.h"

Exception::Exception(const QString &message)
    : FMessage(message)
    , FUtf8(message.toUtf8()) {}

QString DescribeException(const std::exception &e) {
    if (const auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->describe();
    return QStringLiteral("std::exception: ") + QString::fromLocal8Bit(e.what());
}
