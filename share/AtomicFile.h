#pragma once

// Every file the program writes whole (the settings file, the program
// settings, exports, reports) is written all or nothing: the bytes go into a
// temporary file beside the target, which is flushed to disk and only then
// put in the target's place. A failure at any point leaves an existing target
// as it was and no temporary file behind.

#include <QByteArray>
#include <QString>

#include <functional>

class QFileDevice;

// Writes the whole content of FileName. Raises EFCreateError
// "Не удалось создать файл "NAME". reason" when the temporary file cannot be
// made (a missing or read-only folder, a folder of that name), EWriteError
// "Ошибка записи в файл "NAME". reason" when writing it, flushing it or
// putting it in place fails (a full disk, a target held open on Windows).
void WriteFileAtomically(const QString &FileName, const QByteArray &Bytes);
// The same with the content made by MakeContent, called once the temporary
// file exists: a file that cannot be created costs no work and leaves what
// making the content would change (the settings' file values) as it was.
// What MakeContent raises goes through, the target untouched.
void WriteFileAtomically(const QString &FileName, const std::function<QByteArray()> &MakeContent);

// Flushes what was written to File and has the system put it on the disk:
// a power cut must not lose what was reported as written. The system's
// reason when it could not, empty when it did.
QString SyncToDisk(QFileDevice &File);
