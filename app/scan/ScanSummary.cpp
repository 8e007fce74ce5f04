/*
 * Turns the tallies of a scan into a table and, when no device was found, into advice on the
 * likely cause. SummarizeScan first works out how the line was reached, because that decides
 * whether line settings are shown and which wording fits. It folds the silent line settings into
 * one note, lists addresses that several devices may share, and asks Reason for an explanation
 * only if Found is empty. Reason tests the causes in a fixed order and the first match wins, so
 * later tests rely on the earlier ones having failed. The last two functions make the messages for
 * the user.
 */
#include "app/scan/ScanSummary.h"

#include "app/connection/ConnectionChoice.h"
#include "modbus/ModBusInterface.h"
#include "modbus/ModbusRtuOverTcp.h"
#include "modbus/ModbusTcp.h"

#include <QMap>

#include <algorithm>

namespace {

// How the scan reached the segment: the line settings are ours to go through
// only on our own serial port; a gateway and a converter have them set in
// themselves.
enum class TScanWay { SerialPort, Gateway, Converter };

// Judged by the type of the scan's own Modbus master. Anything that is neither of the two TCP
// kinds, a null master included, counts as the serial port.
TScanWay WayOf(const TSegmentScanThread &Scan) {
    if (dynamic_cast<const TModbusTCP *>(Scan.Modbus.get()))
        return TScanWay::Gateway;
    if (dynamic_cast<const TModbusRtuOverTcp *>(Scan.Modbus.get()))
        return TScanWay::Converter;
    return TScanWay::SerialPort;
}

QString LineText(const TDeviceConnSettings &Line) {
    return QStringLiteral("%1, %2, %3")
        .arg(Line.Speed)
        .arg(ParityNames().value(Line.Parity))
        .arg(Line.StopBits);
}

QString CodesText(const QList<quint8> &Codes) {
    QStringList codes;
    for (const quint8 code : Codes)
        codes << QString::number(code);
    return codes.join(QStringLiteral(", "));
}

// What the codes of a row's exceptions mean, briefly: "код 11: за шлюзом
// никто не ответил". A gateway answers 10 and 11 for the line behind it.
QString ExceptionCodesText(const QList<quint8> &Codes, TScanWay Way) {
    QStringList codes;
    for (const quint8 code : Codes) {
        QString meaning = ModbusExceptionText(code);
        // Codes 10 and 11 are the gateway's own in Modbus, so their usual text is replaced only on
        // this way; on the others every code keeps the general text.
        if (Way == TScanWay::Gateway && code == 10)
            meaning = QStringLiteral("шлюз не нашёл пути к линии");
        else if (Way == TScanWay::Gateway && code == 11)
            meaning = QStringLiteral("за шлюзом по адресу никто не ответил");
        codes << QStringLiteral("код %1: %2").arg(code).arg(meaning);
    }
    return codes.join(QStringLiteral("; "));
}

// True when the setting brought nothing but silence. Probed and Silent are not looked at: only an
// answer, a garbled frame, an exception or a link failure makes a row worth showing.
bool Quiet(const TScanLineTally &Tally) {
    return Tally.Answered.isEmpty() && Tally.Garbled.isEmpty() && Tally.Exceptions == 0 &&
           Tally.LinkFailures == 0;
}

// An address whose answer was garbled under a line setting at which it was
// the only garbled one, or at which the others answered cleanly: the trouble
// is the address's own, not the line's, and two devices answering at once
// garble each other's frames.
bool SuspectAt(const TScanLineTally &Tally) {
    // One garbled address passes even with no clean answer beside it; 3 garbled pass against 5
    // clean ones but not against 3, as then the line itself may be at fault. With nothing garbled
    // the test can pass too, but Suspects then has no address to add.
    return Tally.Garbled.size() == 1 || Tally.Answered.size() > Tally.Garbled.size();
}

// WithLines: the line settings at which the answers were garbled are named
// (they are ours only on our own serial port).
QStringList Suspects(const QList<TScanLineTally> &Tallies, bool WithLines) {
    // The map merges the tallies by address: an address garbled at two line settings gives one
    // entry naming both. It also sorts the entries by address, whatever order the scan went in.
    QMap<qint32, QStringList> lines;
    for (const TScanLineTally &tally : Tallies) {
        if (!SuspectAt(tally))
            continue;
        for (const qint32 address : tally.Garbled)
            lines[address] << LineText(tally.Line);
    }
    QStringList suspects;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        QString suspect =
            QStringLiteral("Адрес %1: возможно, несколько устройств с одним адресом").arg(it.key());
        if (WithLines)
            suspect += QStringLiteral(" (искажённые ответы при %1)")
                           .arg(it.value().join(QStringLiteral("; ")));
        suspects << suspect;
    }
    return suspects;
}

// Sums over all line settings of a scan. The lists hold each value once, in the order first met,
// so their sizes can be compared.
struct TTotals {
    int Probed = 0;
    int Garbled = 0;
    int Exceptions = 0;
    int LinkFailures = 0;
    QList<quint8> ExceptionCodes;
    QList<qint32> Speeds;        // scanned
    QList<qint32> GarbledSpeeds; // at which some answer was garbled
};

TTotals Sum(const QList<TScanLineTally> &Tallies) {
    TTotals totals;
    for (const TScanLineTally &tally : Tallies) {
        totals.Probed += tally.Probed;
        totals.Garbled += tally.GarbledCount();
        totals.Exceptions += tally.Exceptions;
        totals.LinkFailures += tally.LinkFailures;
        for (const quint8 code : tally.ExceptionCodes) {
            if (!totals.ExceptionCodes.contains(code))
                totals.ExceptionCodes << code;
        }
        // Several tallies share a speed when parity or stop bits are scanned too, so the speed is
        // added only once. GarbledSpeeds is always a part of Speeds, which GarbledReason relies on
        // when it compares the sizes.
        if (!totals.Speeds.contains(tally.Line.Speed))
            totals.Speeds << tally.Line.Speed;
        if (tally.GarbledCount() > 0 && !totals.GarbledSpeeds.contains(tally.Line.Speed))
            totals.GarbledSpeeds << tally.Line.Speed;
    }
    return totals;
}

// To be called only with Totals.Garbled above zero, as Reason does. With zero, the first
// comparison would be 0 == 0 and report devices sharing an address.
QString GarbledReason(const QList<TScanLineTally> &Tallies, const TTotals &Totals, TScanWay Way) {
    int suspected = 0;
    for (const TScanLineTally &tally : Tallies) {
        if (SuspectAt(tally))
            suspected += tally.GarbledCount();
    }
    // Holds only if every garbled answer came at a line setting that passed SuspectAt. With 1
    // garbled at one setting and 4 garbled with no clean answer at another, suspected is 1 of 5
    // and the line is blamed below.
    if (suspected == Totals.Garbled)
        return QStringLiteral("Искажённые ответы приходят только с отдельных адресов и только при "
                              "тех настройках линии, при которых больше никто не отвечает: "
                              "возможно, несколько устройств с одним адресом. Оставьте на "
                              "линии одно из них и смените ему адрес.");
    // Comes before the comparison of speeds because our side does not go through the line settings
    // of a converter; the advice has to point to the converter's own settings.
    if (Way == TScanWay::Converter)
        return QStringLiteral("Ответы искажены (ошибка CRC или неполный ответ): скорее всего, "
                              "скорость или четность в настройках преобразователя не совпадают "
                              "с настройками устройств, или неверна отметка «%1»; проверьте "
                              "также терминаторы и общий провод.")
            .arg(EchoCaption());
    // Some speeds had no garbled answers, so the bad ones can be named: with 9600 and 19200
    // scanned and garbling only at 19200, 1 < 2 and the text names 19200. If all were garbled the
    // sizes are equal and the general text follows.
    if (Totals.GarbledSpeeds.size() < Totals.Speeds.size()) {
        QStringList speeds;
        for (const qint32 speed : Totals.GarbledSpeeds)
            speeds << QString::number(speed);
        return QStringLiteral("Ответы искажены (ошибка CRC или неполный ответ) только при "
                              "скорости %1: скорее всего, у устройств другая четность, или "
                              "линия без терминаторов не держит эту скорость.")
            .arg(speeds.join(QStringLiteral(", ")));
    }
    return QStringLiteral("Ответы искажены (ошибка CRC или неполный ответ) при всех "
                          "настройках линии: скорее всего, скорость или четность не совпадают "
                          "с настройками устройств; проверьте также терминаторы и общий провод.");
}

// Expects a scan that found nothing: found devices do not enter the answered test below. An empty
// result means there is nothing to explain.
QString Reason(const TSegmentScanThread &Scan, TScanWay Way) {
    const TTotals totals = Sum(Scan.Tallies);
    const QString error = Scan.LastFailureText;
    // Tested first, since here the connection was accepted; the texts for a lost connection would
    // send the user to the wrong place.
    if (Scan.StoppedFor == TScanLinkTrouble::GatewaySilent)
        return QStringLiteral("Шлюз принял соединение, но не ответил ни на один из %1 запросов "
                              "подряд (%2): проверьте, что по этому адресу и порту работает "
                              "шлюз Modbus TCP, его настройки линии и проводку RS-485 за ним.")
            .arg(TSegmentScanThread::SilentProbesToAsk)
            .arg(error);
    // A garbled frame or an exception proves that something came back over the link. With 3 link
    // failures and 2 garbled answers the garbling is explained, not the failures; a scan stopped
    // for ConnectionFailed blames the link in any case.
    const bool answered = totals.Garbled + totals.Exceptions > 0;
    if (Scan.StoppedFor == TScanLinkTrouble::ConnectionFailed ||
        (totals.LinkFailures > 0 && !answered)) {
        switch (Way) {
        case TScanWay::SerialPort:
            return QStringLiteral("Порт перестал работать (%1): проверьте, что адаптер подключен "
                                  "и порт не занят другой программой.")
                .arg(error);
        case TScanWay::Gateway:
            return QStringLiteral("Шлюз недоступен (%1): проверьте IP адрес и порт шлюза, его "
                                  "питание и сеть до него.")
                .arg(error);
        case TScanWay::Converter:
            return QStringLiteral("Преобразователь недоступен (%1): проверьте IP адрес и порт "
                                  "преобразователя, его питание и сеть до него.")
                .arg(error);
        }
    }
    // Without tallies all the totals are zero, so this must stand before the test of Probed, which
    // would return no reason and lose the error text.
    if (Scan.Tallies.isEmpty())
        return QStringLiteral("Порт не удалось открыть или настроить (%1): проверьте, что "
                              "адаптер подключен, выбран его порт и порт не занят другой "
                              "программой.")
            .arg(error);
    // Garbling goes before exceptions: when both occurred, only the garbling is explained.
    if (totals.Garbled > 0)
        return GarbledReason(Scan.Tallies, totals, Way);
    if (totals.Exceptions > 0) {
        // The gateway is named only if all the codes are its own: 11 alone, or 10 and 11, pass.
        // With 11 and 2 together some other exception came as well, and the general text is used.
        const bool gateway =
            Way == TScanWay::Gateway &&
            std::all_of(totals.ExceptionCodes.cbegin(), totals.ExceptionCodes.cend(),
                        [](quint8 Code) { return Code == 10 || Code == 11; });
        if (gateway)
            return QStringLiteral("Шлюз отвечает, но устройства за ним не ответили "
                                  "(исключение %1): проверьте линию RS-485 за шлюзом, скорость "
                                  "и четность в его настройках и адреса устройств.")
                .arg(CodesText(totals.ExceptionCodes));
        return QStringLiteral("На запросы пришли исключения (коды %1): устройства на линии "
                              "есть, но версию не сообщают; возможно, это не регуляторы "
                              "давления.")
            .arg(CodesText(totals.ExceptionCodes));
    }
    // No probe was made, so silence proves nothing; NothingFoundText then shows its bare sentence.
    if (totals.Probed == 0)
        return {};
    // From here on probes were made and all stayed without result: garbled answers, exceptions and
    // link failures have each returned above. What remains is advice about silence; the serial
    // port's text stands after the switch.
    switch (Way) {
    case TScanWay::SerialPort:
        break;
    case TScanWay::Gateway:
        return QStringLiteral("Шлюз не ответил ни на один запрос: проверьте IP адрес и порт "
                              "шлюза, его настройки линии и проводку RS-485 за ним.");
    case TScanWay::Converter:
        return QStringLiteral("Ни один адрес не ответил: проверьте скорость, четность и "
                              "стоп-биты в настройках преобразователя, что он работает в "
                              "прозрачном режиме, проводку линии RS-485 за ним и что "
                              "устройства включены.");
    }
    return QStringLiteral("Ни один адрес не ответил ни при одной настройке линии: проверьте "
                          "проводку линии RS-485 (не перепутаны ли A и B, есть ли общий "
                          "провод), адаптер и выбранный порт, и что устройства включены.");
}

} // namespace

TScanSummary SummarizeScan(const TSegmentScanThread &Scan) {
    const TScanWay way = WayOf(Scan);
    // This flag governs the first header and the first cell of each row together; if only one of
    // them followed it, the columns would shift against their headers.
    const bool lines = way == TScanWay::SerialPort;
    TScanSummary summary;
    summary.HasLineColumn = lines;
    if (lines)
        summary.Headers << QStringLiteral("Настройки линии");
    summary.Headers << QStringLiteral("Опрошено") << QStringLiteral("Ответили")
                    << QStringLiteral("Молчат") << QStringLiteral("Искажены")
                    << QStringLiteral("Исключения") << QStringLiteral("Сбои связи");
    int quiet = 0;
    for (const TScanLineTally &tally : Scan.Tallies) {
        // A quiet setting is folded into the note only if there are others. A scan with a single
        // tally, such as one over TCP, keeps its row of zeros, so the table is not empty.
        if (Quiet(tally) && Scan.Tallies.size() > 1) {
            ++quiet;
            continue;
        }
        QStringList row;
        if (lines)
            row << LineText(tally.Line);
        QString exceptions = QString::number(tally.Exceptions);
        if (!tally.ExceptionCodes.isEmpty())
            exceptions +=
                QStringLiteral(" (%1)").arg(ExceptionCodesText(tally.ExceptionCodes, way));
        // The cells follow the order of the headers above, so a new column has to be added in both
        // places.
        row << QString::number(tally.Probed) << QString::number(tally.Answered.size())
            << QString::number(tally.Silent) << QString::number(tally.GarbledCount()) << exceptions
            << QString::number(tally.LinkFailures);
        summary.Rows << row;
    }
    // With 18 tallies of which 2 brought something, there are 2 rows and the note counts the other
    // 16. If all 18 were quiet there are no rows, and the wording must not speak of the remaining
    // ones.
    if (quiet > 0 && summary.Rows.isEmpty())
        summary.QuietNote =
            QStringLiteral("Ни при одной настройке линии (%1) не ответил ни один адрес").arg(quiet);
    else if (quiet > 0)
        summary.QuietNote =
            QStringLiteral("Остальные настройки линии (%1): не ответил ни один адрес").arg(quiet);
    // A gateway reads the line itself and replies in frames of its own, so a garbled reply from it
    // does not point to two devices answering at once. Over a converter the suspects are listed,
    // but without line settings.
    if (way != TScanWay::Gateway)
        summary.Suspects = Suspects(Scan.Tallies, lines);
    if (Scan.Found.isEmpty())
        summary.Reason = Reason(Scan, way);
    return summary;
}

QString NothingFoundText(const TScanSummary &Summary) {
    if (Summary.Reason.isEmpty())
        return QStringLiteral("Устройства не найдены.");
    return QStringLiteral("Устройства не найдены. ") + Summary.Reason;
}

// The wording for a scan that has paused on link trouble, while SummarizeScan explains one that is
// over. Both texts end in the same question.
QString ScanLinkQuestion(TScanLinkTrouble Trouble, const QString &ErrorText) {
    const QString goOn = QStringLiteral("\r\nПродолжить сканирование?");
    switch (Trouble) {
    case TScanLinkTrouble::GatewaySilent:
        return QStringLiteral("Шлюз не ответил ни на один из %1 запросов подряд (%2). "
                              "Возможно, неверны его адрес или порт; каждый следующий адрес "
                              "будет ждать таймаут.")
                   .arg(TSegmentScanThread::SilentProbesToAsk)
                   .arg(ErrorText) +
               goOn;
    // None has no text of its own and shares the general one, so each value gives a complete
    // question.
    case TScanLinkTrouble::ConnectionFailed:
    case TScanLinkTrouble::None:
        break;
    }
    return QStringLiteral("Связи нет: %1.").arg(ErrorText) + goOn;
}
