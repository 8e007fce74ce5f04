/*
 * Measures a connection by repeating one register read and turns the outcomes into figures,
 * failure counts and advice for the user. Check makes the requests and hands each outcome to
 * TLinkTally::Add; LinkFigures derives times and a suggested time-out from the tally, LinkAdvice
 * chooses the sentences, and LinkCheckReport joins everything into one text. A check runs on its
 * own thread through run or as a job of a TLine through RunOnLine, and both end in Conclude, which
 * keeps the failure text and logs the report. Tally and failure text are guarded by FLock, and
 * callers get copies.
 */
#include "app/linkcheck/LinkCheck.h"

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"
#include "share/OrlentaLog.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Exception codes a gateway uses for a device that did not answer it:
// 10 "gateway path unavailable", 11 "target device failed to respond".
bool GatewayException(quint8 Code) {
    return Code == 10 || Code == 11;
}

// The value at Percent of the sorted values, by the nearest rank.
double Percentile(const QList<double> &Sorted, double Percent) {
    // Of 30 values the 95th percentile has rank ceil(28.5) = 29, which is index 28. With few
    // values it is simply the greatest: 10 values give rank 10. The list must not be empty, as
    // there would be no valid rank; LinkFigures returns before that.
    const auto rank = qsizetype(std::ceil(Percent / 100.0 * double(Sorted.size())));
    return Sorted.at(std::clamp<qsizetype>(rank, 1, Sorted.size()) - 1);
}

// The values must be sorted and at least one. An even count has no middle value, so the two around
// the middle are averaged: 10, 20, 40, 50 gives 30.
double Median(const QList<double> &Sorted) {
    const qsizetype n = Sorted.size();
    return n % 2 == 1 ? Sorted.at(n / 2) : (Sorted.at(n / 2 - 1) + Sorted.at(n / 2)) / 2;
}

QString Ms(double Value) {
    return QLocale().toString(Value, 'f', 1) + QStringLiteral(" мс");
}

bool IsRtu(const TConnectionChoice &Connection) {
    return Connection.Protocol == TProtocol::RTU;
}

// Whether the time-out is counted in milliseconds (a serial line, also one
// behind a converter) rather than in seconds (a gateway).
bool MsTimeout(const TConnectionChoice &Connection) {
    return TimeoutInMs(Connection.Protocol);
}

// The time-out in force, in its field's unit: 0 stands for the shortest wait.
int CurrentTimeout(const TConnectionChoice &Connection) {
    const int timeout = ChosenTimeout(Connection);
    if (timeout > 0)
        return timeout;
    return MsTimeout(Connection) ? TModbusRTU::ZeroTimeoutMs : TModbusTCP::ZeroTimeoutSeconds;
}

QString TimeoutText(const TConnectionChoice &Connection, qint64 Value) {
    return QString::number(Value) +
           (MsTimeout(Connection) ? QStringLiteral(" мс") : QStringLiteral(" с"));
}

// "47 с" or "1 мин 23 с": the time a scan of 247 silent addresses waits.
QString Duration(qint64 Ms) {
    // Rounds up, so that a wait of a few milliseconds is not shown as 0 seconds. 247 addresses at
    // 200 ms are 49400 ms, shown as 50 seconds; at 500 ms they are 123500 ms, shown as 2 minutes 4
    // seconds.
    const qint64 seconds = (Ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
}

// Needs figures with answers in them, since it compares the time-out in force with the suggested
// one. There are three outcomes: too short, much too long, or suitable. The last also covers a
// time-out somewhat above the suggestion, so that the user is not sent to change it for a small
// gain.
QString TimeoutAdvice(const TConnectionChoice &Connection, const TLinkTally &Tally,
                      const TLinkFigures &Figures) {
    const int current = CurrentTimeout(Connection);
    const int suggested = Figures.SuggestedTimeout;
    const QString now = TimeoutText(Connection, current);
    const QString enough = TimeoutText(Connection, suggested);
    if (suggested > current) {
        QString text = QStringLiteral("Таймаут %1 слишком мал: самый долгий ответ пришёл за %2")
                           .arg(now, Ms(Figures.MaxMs));
        if (Tally.TimeOuts > 0)
            text += QStringLiteral(", а %1 из %2 запросов остались без ответа")
                        .arg(Tally.TimeOuts)
                        .arg(Tally.Done);
        return text + QStringLiteral(". Поставьте не меньше %1.").arg(enough);
    }
    // A scan waits the whole time-out at every address nobody answers.
    const int unit = MsTimeout(Connection) ? 1 : 1000;
    // The least excess worth mentioning, in the unit of the time-out field. Behind a gateway 2
    // seconds against a suggested 1 is reported as too long, while 3 against 2 is not, being less
    // than double.
    const int slack = MsTimeout(Connection) ? TModbusRTU::ZeroTimeoutMs : 1;
    if (current >= 2 * suggested && current - suggested >= slack) {
        // Behind a gateway an absent address may cost nothing: many answer
        // for it at once with exception 11. The check asks one device only,
        // so it cannot tell, and promises no scan time there.
        if (Connection.Protocol == TProtocol::TCP)
            return QStringLiteral("Таймаут %1 больше нужного, хватит %2. Лишнее время ждёт "
                                  "каждый запрос, оставшийся без ответа; сканирование оно "
                                  "затянет, только если шлюз молчит об отсутствующих адресах, "
                                  "а не отвечает на них исключением.")
                .arg(now, enough);
        // The count of addresses is widened to 64 bits before it is multiplied, so a very long
        // time-out cannot overflow an int.
        return QStringLiteral("Таймаут %1 больше нужного, хватит %2. Лишнее время ждёт каждый "
                              "неответивший адрес: сканирование 247 адресов молчащей линии "
                              "займёт %3 вместо %4.")
            .arg(now, enough, Duration(qint64(247) * current * unit),
                 Duration(qint64(247) * suggested * unit));
    }
    return QStringLiteral("Таймаут %1 подходит: ответы пришли не позже чем за %2, "
                          "хватило бы и %3.")
        .arg(now, Ms(Figures.MaxMs), enough);
}

// The device in the middle of the way to the line, in the genitive: whose
// power or network to check.
QString MiddleOfTheWay(TProtocol Protocol) {
    switch (Protocol) {
    case TProtocol::RTU:
        return QStringLiteral("адаптера");
    case TProtocol::TCP:
        return QStringLiteral("шлюза");
    case TProtocol::RtuOverTcp:
        return QStringLiteral("преобразователя");
    }
    // Reached only with a value outside the enumeration. The switch has no default, which lets the
    // compiler warn when a new protocol is not handled.
    return {};
}

// The error text is filled in last in each message: chained arg calls search the text already
// filled in, so a percent sign and digit in an earlier argument could be taken for a place.
QString LostAdvice(const TConnectionChoice &Connection, const TLinkTally &Tally) {
    if (IsRtu(Connection))
        return QStringLiteral("Порт %1 отказал %2 раз (%3): проверьте, что адаптер подключен и "
                              "порт не занят другой программой.")
            .arg(Connection.PortName)
            .arg(Tally.ConnectionLost)
            .arg(Tally.LastLostText);
    return Connection.Protocol == TProtocol::TCP
               ? QStringLiteral("Связь со шлюзом терялась %1 раз (%2): проверьте IP адрес и "
                                "порт шлюза, сеть до него и что шлюз включен.")
                     .arg(Tally.ConnectionLost)
                     .arg(Tally.LastLostText)
               : QStringLiteral("Связь с преобразователем терялась %1 раз (%2): проверьте IP "
                                "адрес и порт преобразователя, сеть до него и что преобразователь "
                                "включен.")
                     .arg(Tally.ConnectionLost)
                     .arg(Tally.LastLostText);
}

// Meant for a check in which every request timed out. The likely causes differ with the protocol:
// on a serial port the line settings are ours, behind a converter they are set in the converter,
// and a gateway that stays silent may be no gateway at all.
QString SilenceAdvice(const TConnectionChoice &Connection) {
    const int address = Connection.Device.Address;
    switch (Connection.Protocol) {
    case TProtocol::RTU:
        return QStringLiteral("Устройство %1 не ответило ни разу: проверьте адрес устройства, "
                              "скорость, четность и стоп-биты, проводку линии (не перепутаны ли "
                              "A и B), адаптер и выбранный порт.")
            .arg(address);
    case TProtocol::TCP:
        // A converter in transparent mode hands the gateway's frames to the
        // line as they are, and no device answers them.
        return QStringLiteral("Шлюз не ответил ни разу: проверьте, что по этому адресу и порту "
                              "работает шлюз Modbus TCP и что устройство %1 есть на его линии. "
                              "Если там преобразователь в прозрачном режиме, выберите «%2».")
            .arg(address)
            .arg(ProtocolCaption(TProtocol::RtuOverTcp));
    case TProtocol::RtuOverTcp:
        return QStringLiteral("Устройство %1 не ответило ни разу: проверьте адрес устройства, "
                              "скорость, четность и стоп-биты в настройках преобразователя, "
                              "проводку линии (не перепутаны ли A и B) и что преобразователь "
                              "работает в прозрачном режиме. Если там шлюз Modbus TCP, выберите "
                              "«%2».")
            .arg(address)
            .arg(ProtocolCaption(TProtocol::TCP));
    }
    return {};
}

// What the answers the master could name say about the connection's
// settings: an echo to turn on or off, the other kind of TCP device.
QStringList LooksLikeAdvice(const TLinkTally &Tally) {
    QStringList advice;
    for (auto it = Tally.LooksLike.cbegin(); it != Tally.LooksLike.cend(); ++it) {
        // The share is counted against all requests sent, not just the garbled ones: 3 such
        // answers in 20 requests read as "3 раз из 20".
        const QString times = QStringLiteral("%1 раз из %2").arg(it.value()).arg(Tally.Done);
        switch (it.key()) {
        case TAnswerLooksLike::Unknown:
            // TLinkTally::Add does not count this kind, as it gives no hint to act on; such an
            // answer stays among the garbled ones in FailureAdvice.
            break;
        case TAnswerLooksLike::OwnRequest:
            advice << QStringLiteral("Вместо ответа вернулся отправленный запрос (%1): адаптер "
                                     "или преобразователь не подавляет эхо. Отметьте «%2».")
                          .arg(times, EchoCaption());
            break;
        case TAnswerLooksLike::WrongEcho:
            advice << QStringLiteral("Вместо эха запроса пришло другое (%1): если адаптер не "
                                     "возвращает отправленное, снимите отметку «%2»; иначе эхо "
                                     "искажают помехи.")
                          .arg(times, EchoCaption());
            break;
        case TAnswerLooksLike::ModbusTcp:
            advice << QStringLiteral("Ответ пришёл в формате Modbus TCP (%1): по этому адресу, "
                                     "похоже, шлюз Modbus TCP, а не прозрачный преобразователь. "
                                     "Выберите «%2».")
                          .arg(times, ProtocolCaption(TProtocol::TCP));
            break;
        case TAnswerLooksLike::RtuFrames:
            advice << QStringLiteral("Ответ пришёл кадрами RTU (%1): по этому адресу, похоже, "
                                     "преобразователь RTU через TCP, а не шлюз Modbus TCP. "
                                     "Выберите «%2».")
                          .arg(times, ProtocolCaption(TProtocol::RtuOverTcp));
            break;
        }
    }
    return advice;
}

// Goes from the connection itself to the answers: lost connection, total silence, answers of a
// recognised wrong kind, garbled ones, missing ones, exceptions. Several pieces of advice can
// apply to one check, so each test stands by itself except where two texts would explain the same
// failures.
QStringList FailureAdvice(const TConnectionChoice &Connection, const TLinkTally &Tally) {
    QStringList advice;
    const int address = Connection.Device.Address;
    if (Tally.ConnectionLost > 0)
        advice << LostAdvice(Connection, Tally);
    // Only when all requests timed out. A single garbled answer or lost connection already shows
    // something else, and the advice on total silence would mislead.
    if (Tally.Answers() == 0 && Tally.TimeOuts > 0 && Tally.TimeOuts == Tally.Done)
        advice << SilenceAdvice(Connection);
    const QStringList named = LooksLikeAdvice(Tally);
    advice << named;
    // LooksLike counts a part of Malformed, so taking it off leaves the answers without an
    // explanation. With 3 CRC errors and 5 malformed answers, 4 of them recognised, 4 remain
    // garbled.
    int explained = 0;
    for (const int count : Tally.LooksLike)
        explained += count;
    // Garbled answers the master could not name.
    const int garbled = Tally.CrcErrors + Tally.Malformed - explained;
    const QString lineSettings = Connection.Protocol == TProtocol::RtuOverTcp
                                     ? QStringLiteral("скорость или четность в преобразователе "
                                                      "не те, что у устройства")
                                     : QStringLiteral("у устройства другая скорость или четность");
    // When nothing sound came back, wrong line settings are likelier than noise. If some answers
    // were recognised, that advice already names a cause, and the rest is treated as noise in the
    // other branch.
    if (garbled > 0 && Tally.Answers() == 0 && named.isEmpty()) {
        advice << QStringLiteral("Все ответы искажены: чаще всего %1. Если они верны, то на "
                                 "линии, возможно, два устройства с адресом %2, или у линии нет "
                                 "терминаторов.")
                      .arg(lineSettings)
                      .arg(address);
    } else if (garbled > 0) {
        QString text = QStringLiteral("Искажено ответов: %1 из %2. Так проявляются помехи: "
                                      "проверьте терминаторы на концах линии, экран и общий "
                                      "провод; на длинной линии помогает скорость ниже.")
                           .arg(garbled)
                           .arg(Tally.Done);
        // Doubling avoids the rounding of a division: of 5 requests 3 garbled ones are enough and
        // 2 are not, while of 10 it takes 5.
        if (2 * garbled >= Tally.Done)
            text += QStringLiteral(" Когда искажена большая часть ответов, возможно и два "
                                   "устройства с одним адресом.");
        advice << text;
    }
    // Three time-outs in a row point to an outage rather than to chance. Shorter runs get the
    // milder text below, and a check without any answer gets neither, as there is no sound period
    // to compare with.
    if (Tally.Answers() > 0 && Tally.LongestTimeOutRun >= 3) {
        advice << QStringLiteral("Ответы пропадали подряд, до %1 запросов: так бывает, когда "
                                 "устройство перезагружается или связь прерывается (разъём, "
                                 "питание %2).")
                      .arg(Tally.LongestTimeOutRun)
                      .arg(MiddleOfTheWay(Connection.Protocol));
    } else if (Tally.Answers() > 0 && Tally.TimeOuts > 0) {
        advice << QStringLiteral("Отдельные запросы остались без ответа (%1): ответ не уложился "
                                 "в таймаут или потерялся на линии.")
                      .arg(Tally.TimeOuts);
    }
    // One sentence for each exception code. Codes 10 and 11 are blamed on the gateway only with
    // Modbus TCP; with the other protocols they are taken as the device's own answer.
    for (auto it = Tally.Exceptions.cbegin(); it != Tally.Exceptions.cend(); ++it) {
        const QString what = QStringLiteral("%1 (%2) %3 раз")
                                 .arg(it.key())
                                 .arg(ModbusExceptionText(it.key()))
                                 .arg(it.value());
        // A converter in transparent mode makes no answers of its own.
        advice << (Connection.Protocol == TProtocol::TCP && GatewayException(it.key())
                       ? QStringLiteral("Шлюз ответил исключением %1: он не получил ответа от "
                                        "устройства %2. Проверьте адрес устройства, настройки "
                                        "линии в шлюзе и линию за ним.")
                             .arg(what)
                             .arg(address)
                       : QStringLiteral("Устройство ответило исключением %1: текущие показания "
                                        "оно не отдаёт; возможно, это не регулятор давления.")
                             .arg(what));
    }
    // No failures: the figures say so ("Сбои: нет").
    return advice;
}

} // namespace

int TLinkTally::ExceptionCount() const {
    int count = 0;
    for (const int n : Exceptions)
        count += n;
    return count;
}

// Counts one finished request under exactly one kind, so the counters of the kinds together with
// the good round trips add up to Done. RoundTripMs is kept for a good answer only: the time of a
// failed request would distort the figures, a time-out most of all.
void TLinkTally::Add(const TModbusFailure &Failure, double RoundTripMs) {
    ++Done;
    const bool failed = Failure.Kind != TModbusFailureKind::None;
    FFailureRun = failed ? FFailureRun + 1 : 0;
    // A failure of another kind also ends a run of time-outs. Time-out, time-out, CRC error,
    // time-out gives a longest time-out run of 2 but a longest failure run of 4.
    FTimeOutRun = Failure.Kind == TModbusFailureKind::TimeOut ? FTimeOutRun + 1 : 0;
    LongestFailureRun = std::max(LongestFailureRun, FFailureRun);
    LongestTimeOutRun = std::max(LongestTimeOutRun, FTimeOutRun);
    switch (Failure.Kind) {
    case TModbusFailureKind::None:
        RoundTripsMs << RoundTripMs;
        break;
    case TModbusFailureKind::TimeOut:
        ++TimeOuts;
        break;
    case TModbusFailureKind::Crc:
        ++CrcErrors;
        break;
    case TModbusFailureKind::Malformed:
        ++Malformed;
        // Indexing adds a missing key with the count 0, so the first answer of a kind gives 1.
        // Unknown is left out, because FailureAdvice takes everything counted here as explained.
        if (Failure.LooksLike != TAnswerLooksLike::Unknown)
            ++LooksLike[Failure.LooksLike];
        break;
    case TModbusFailureKind::Exception:
        ++Exceptions[Failure.ExceptionCode];
        break;
    case TModbusFailureKind::ConnectionLost:
        ++ConnectionLost;
        break;
    }
}

// A byte on the line takes a start bit, 8 data bits, a parity bit if there is parity, and the stop
// bits. At 9600 without parity and with one stop bit that is 10 bits, so 8 bytes take 8 * 10 *
// 1000 / 9600 = 8.3 ms. An unset speed gives 0 instead of a division by zero.
double RtuWireTimeMs(qint32 Speed, qint32 Parity, qint32 StopBits, int Bytes) {
    if (Speed <= 0)
        return 0;
    const int bits = 1 + 8 + (Parity != 0 ? 1 : 0) + StopBits;
    return double(Bytes) * bits * 1000.0 / Speed;
}

// The request takes 8 bytes, the answer 5 and two more for each register. Reading 10 registers,
// for example, would come to 8 + 25 = 33 bytes. It must match the read that Check makes, or the
// wire time is wrong.
int LiveReadingsWireBytes() {
    constexpr int crc = 2;
    constexpr int request = 6 + crc;                        // address, function, two words
    constexpr int answer = 3 + 2 * LiveReadingsCount + crc; // address, function, byte count, data
    return request + answer;
}

// Splits the round trip into the time on the wire, which follows from the line settings, and the
// device's turnaround. Only the turnaround gets a margin, as the wire time does not vary. Off a
// local serial port the wire time is not worked out here, and the whole round trip counts as
// turnaround.
TLinkFigures LinkFigures(const TConnectionChoice &Connection, const TLinkTally &Tally) {
    TLinkFigures figures;
    if (IsRtu(Connection))
        figures.WireMs = RtuWireTimeMs(Connection.Device.Speed, Connection.Device.Parity,
                                       Connection.Device.StopBits, LiveReadingsWireBytes());
    // The wire time is already set by now, so the report can show it even when nothing answered.
    // The percentiles and the suggestion need at least one answer.
    if (Tally.RoundTripsMs.isEmpty())
        return figures;
    // A copy is sorted; the tally keeps its round trips in the order they came.
    QList<double> sorted = Tally.RoundTripsMs;
    std::sort(sorted.begin(), sorted.end());
    figures.HaveAnswers = true;
    figures.MinMs = sorted.first();
    figures.MedianMs = Median(sorted);
    figures.P95Ms = Percentile(sorted, 95);
    figures.P99Ms = Percentile(sorted, 99);
    figures.MaxMs = sorted.last();
    // On a line faster than its nominal speed (a converter that buffers) the
    // round trip can undercut the wire time: the device then took no time.
    figures.P99TurnaroundMs = std::max(0.0, figures.P99Ms - figures.WireMs);
    figures.MaxTurnaroundMs = std::max(0.0, figures.MaxMs - figures.WireMs);
    // Margin: half as much again as the 99th percentile, and never less than
    // the slowest answer seen with a little to spare; then the wire time.
    if (MsTimeout(Connection)) {
        // With a turnaround of 40 ms at the 99th percentile and 45 at most, the larger of 60 and
        // 55 is taken; 30 ms on the wire makes 90. A slowest answer of 60 ms would raise it to 70
        // and the result to 100.
        const double turnaround =
            std::max(1.5 * figures.P99TurnaroundMs, figures.MaxTurnaroundMs + 10);
        // Rounded up to whole tens of milliseconds, then raised to the shortest wait the master
        // uses, so the suggestion is never below what a time-out of 0 already gives.
        const int ms = int(std::ceil((turnaround + figures.WireMs) / 10)) * 10;
        figures.SuggestedTimeout = std::max(ms, TModbusRTU::ZeroTimeoutMs);
    } else {
        // The spare time is larger here and the result is in whole seconds: 800 ms at the 99th
        // percentile and 950 at most give the larger of 1200 and 1050, so 2 seconds.
        const double turnaround =
            std::max(1.5 * figures.P99TurnaroundMs, figures.MaxTurnaroundMs + 100);
        figures.SuggestedTimeout =
            std::max(int(std::ceil(turnaround / 1000)), TModbusTCP::ZeroTimeoutSeconds);
    }
    return figures;
}

// A check without requests gets one sentence only, since each further test compares counts with
// Done. Advice on the time-out comes first and needs answers; advice on failures can follow with
// or without them.
QStringList LinkAdvice(const TConnectionChoice &Connection, const TLinkTally &Tally,
                       const TLinkFigures &Figures) {
    if (Tally.Done == 0)
        return {QStringLiteral("Ни одного запроса не отправлено.")};
    QStringList advice;
    if (Figures.HaveAnswers)
        advice << TimeoutAdvice(Connection, Tally, Figures);
    return advice + FailureAdvice(Connection, Tally);
}

// Kinds that did not occur are left out, so 2 time-outs and 1 CRC error read "время ожидания
// истекло 2, ошибка CRC 1". FailureAdvice relies on the word for "none" here and adds nothing when
// all went well.
QString LinkFailuresText(const TLinkTally &Tally) {
    QStringList items;
    const auto item = [&](int Count, const QString &What) {
        if (Count > 0)
            items << QStringLiteral("%1 %2").arg(What).arg(Count);
    };
    item(Tally.TimeOuts, QStringLiteral("время ожидания истекло"));
    item(Tally.CrcErrors, QStringLiteral("ошибка CRC"));
    item(Tally.Malformed, QStringLiteral("неполный или неверный ответ"));
    for (auto it = Tally.Exceptions.cbegin(); it != Tally.Exceptions.cend(); ++it)
        item(it.value(),
             QStringLiteral("исключение %1 (%2)").arg(it.key()).arg(ModbusExceptionText(it.key())));
    item(Tally.ConnectionLost, QStringLiteral("потеря связи"));
    return items.isEmpty() ? QStringLiteral("нет") : items.join(QStringLiteral(", "));
}

QString LinkCheckReport(const TConnectionChoice &Connection, const TLinkTally &Tally) {
    // Worked out once and handed on to LinkAdvice, so the numbers in the report and in the advice
    // agree.
    const TLinkFigures figures = LinkFigures(Connection, Tally);
    const TDeviceConnSettings &device = Connection.Device;
    QString line = QStringLiteral("Проверка связи: %1, адрес %2")
                       .arg(ConnectionName(Connection))
                       .arg(device.Address);
    if (IsRtu(Connection))
        line += QStringLiteral(", скорость %1, четность %2, стоп битов %3")
                    .arg(device.Speed)
                    .arg(ParityNames().value(device.Parity))
                    .arg(device.StopBits);
    // Shows the wait really in force: a field left at 0 appears as the shortest wait, not as 0.
    line += QStringLiteral(", таймаут ") + TimeoutText(Connection, CurrentTimeout(Connection));
    line += EchoAndPauseText(Connection);
    QStringList lines{line};
    lines << QStringLiteral("Запросов: %1 из %2%3, ответов: %4")
                 .arg(Tally.Done)
                 .arg(Tally.Planned)
                 .arg(Tally.Stopped ? QStringLiteral(" (остановлена)") : QString())
                 .arg(Tally.Answers());
    if (figures.HaveAnswers)
        lines << QStringLiteral("Время ответа: мин %1, медиана %2, 95% %3, макс %4")
                     .arg(Ms(figures.MinMs), Ms(figures.MedianMs), Ms(figures.P95Ms),
                          Ms(figures.MaxMs));
    if (IsRtu(Connection))
        lines << QStringLiteral("Время передачи запроса и ответа по линии: %1 (%2 байт)")
                     .arg(Ms(figures.WireMs))
                     .arg(LiveReadingsWireBytes());
    lines << QStringLiteral("Сбои: ") + LinkFailuresText(Tally);
    if (figures.SuggestedTimeout > 0)
        lines << QStringLiteral("Рекомендуемый таймаут: ") +
                     TimeoutText(Connection, figures.SuggestedTimeout);
    // One text with a line break between the lines; Conclude splits it at the same character for
    // the log.
    return (lines + LinkAdvice(Connection, Tally, figures)).join(QLatin1Char('\n'));
}

TLinkCheckThread::TLinkCheckThread(const TConnectionChoice &Connection, int Count,
                                   TNotifyEvent OnTerminate)
    : FConnection(Connection) {
    // Set before the thread can start and not changed afterwards, which is why Check may read it
    // without the lock.
    FTally.Planned = Count;
    ConnectTermination(this, std::move(OnTerminate), false);
}

// The thread uses the members of this object, so it must have ended before they are destroyed. A
// request under way is finished first, and the destructor may therefore block for up to about a
// time-out.
TLinkCheckThread::~TLinkCheckThread() {
    Stop();
    wait();
}

// Returns a copy made under the lock, so a caller can show the state of a running check without
// seeing half an update.
TLinkTally TLinkCheckThread::Tally() const {
    const QMutexLocker locker(&FLock);
    return FTally;
}

QString TLinkCheckThread::FailureText() const {
    const QMutexLocker locker(&FLock);
    return FFailureText;
}

void TLinkCheckThread::run() {
    QString failure;
    // The connection is created on this thread and inside CatchAtEdge, so an error in creating it
    // comes back as text. If the port cannot be set up, Check is skipped, Done stays 0 and
    // Conclude looks up the reason.
    const QString notCreated = CatchAtEdge([this, &failure] {
        const std::unique_ptr<TModbusInterface> modbus = CreateModbus(FConnection);
        failure = RunOnOpenPort(*modbus, [this, &modbus] {
            if (modbus->DoSetupPort(FConnection.Device, ExchangeTimeout(FConnection)))
                Check(*modbus);
        });
    });
    // The text from the open port is the more exact one and wins; the other counts only when it is
    // empty.
    Conclude(failure.isEmpty() ? notCreated : failure);
}

bool TLinkCheckThread::RunOnLine(TLinePort &Port) {
    // The line's thread runs other jobs too: the check's errors are its own.
    const TModbusErrorScope errors;
    Conclude(CatchAtEdge([&] {
        // No interface means the port did not open. No request is made then, and Conclude takes
        // the error text while the error scope above is still alive.
        if (TModbusInterface *modbus = Port.Open(FConnection.Device, ExchangeTimeout(FConnection)))
            Check(*modbus);
    }));
    const TLinkTally tally = Tally();
    // True only if the check ran without a break and no request failed. A check the user stopped
    // early can still succeed, as long as its requests did.
    return FailureText().isEmpty() && tally.Failures() == 0;
}

// The common end of both ways to run a check, called once the requests are over. The failure text
// is stored before the log is written, so trouble with the log does not lose it.
void TLinkCheckThread::Conclude(QString failure) {
    // Taken before the lock below, because Tally() takes the same lock itself.
    const TLinkTally tally = Tally();
    {
        const QMutexLocker locker(&FLock);
        // A port that did not open or set up: every read would fail alike.
        if (failure.isEmpty() && tally.Done == 0)
            failure = GetModbusErrorText();
        FFailureText = failure;
    }
    CatchAtEdge([&] {
        // A split gives at least one line, so taking the first is valid. The failure, if any,
        // becomes the last line of the entry.
        QStringList lines = LinkCheckReport(FConnection, tally).split(QLatin1Char('\n'));
        if (!failure.isEmpty())
            lines << QStringLiteral("Проверка прервана: ") + failure;
        // One entry, a line of it each.
        WriteLog(lines.takeFirst());
        for (const QString &line : lines)
            WriteLog(line, false);
    });
}

void TLinkCheckThread::Check(TModbusInterface &Modbus) {
    const int address = FConnection.Device.Address;
    // FStop is looked at between requests: a stop lets the current one finish and be counted. The
    // register values are thrown away, as only the success and the time of the read matter.
    for (int i = 0; i < FTally.Planned && !FStop; ++i) {
        TRegisters values;
        const bool read =
            Modbus.ReadRegisters(address, LiveReadingsFirst, LiveReadingsCount, values);
        // The pause before the request is the user's, not the line's.
        const double ms = double(Modbus.LastExchangeTime().count()) / 1e6;
        // Must be asked right after the read, before another exchange replaces the last failure.
        // After a good read an empty failure is used, so an older error is not counted again.
        const TModbusFailure failure = read ? TModbusFailure{} : LastModbusFailure();
        int done = 0;
        {
            const QMutexLocker locker(&FLock);
            FTally.Add(failure, ms);
            // The last such text is kept for LostAdvice, under the same lock as the count, so a
            // reader sees both together.
            if (failure.Kind == TModbusFailureKind::ConnectionLost)
                FTally.LastLostText = GetModbusErrorText();
            done = FTally.Done;
        }
        // Sent after the lock is released, so a receiver that runs at once can call Tally()
        // freely. The count was copied under the lock for this.
        emit Progress(done, FTally.Planned);
    }
    const QMutexLocker locker(&FLock);
    // Judged by the count and not by FStop: a stop that arrives during the last request leaves the
    // check complete.
    FTally.Stopped = FTally.Done < FTally.Planned;
}

TLine::TJobId RunLinkCheckOnLine(TLine &Line, std::shared_ptr<TLinkCheckThread> Check,
                                 std::function<void()> Ended) {
    // Arguments may be evaluated in any order, and the last one moves Check away. The plain
    // pointer taken first stays good either way, since the end handler then owns the object and
    // keeps it alive for the job.
    TLinkCheckThread *check = Check.get();
    return Line.Run([check](TLinePort &Port) { return check->RunOnLine(Port); },
                    [connection = check->Connection()] { return CreateModbus(connection); },
                    [Check = std::move(Check), Ended = std::move(Ended)] { Ended(); });
}
