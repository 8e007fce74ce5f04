#pragma once

#include <QtGlobal>

// The controller settings that shape the pump cycle, in the units of their
// registers. Values the model cannot use (not finite, an empty band, power
// limits out of order) are made usable by SimPump, never refused.
struct SimPumpSettings {
    double pressureMin = 0.15; // the pump starts below it...
    double pressureMax = 0.25; // ...and stops above it
    double powerMin = 15;      // percent, while running
    double powerMax = 100;     // percent
    double pidP = 0.1;         // the PID on the pressure error, the error counted
    double pidI = 0.1;         // in widths of the band and the output in
    double pidD = 0.1;         // fractions of full power
    double pidTime = 0.2;      // seconds between two PID updates
    double minRunSeconds = 10; // pumpMinWorkingTime: no stop before it
    double restSeconds = 10;   // pumpRestTime: between two starts
};

// The water side of a pump station: a pressure tank, water drawn by the
// house at a rate that varies slowly (a sum of sines, its phases from the
// seed), and a pump whose power a PID sets while it runs. The pump starts
// below the minimum pressure and stops above the maximum; the PID aims a
// quarter of the band above the maximum so that a run always ends.
//
// Time is the device's, in milliseconds; the model moves in fixed steps, and
// after a long pause it runs only the last few minutes step by step (the
// counters get the average of the rest), so one call costs little however
// long nobody asked.
class SimPump {
public:
    static constexpr int StepMs = 50;
    static constexpr int MaxSteps = 2400; // two minutes of steps per call

    explicit SimPump(quint32 seed);

    // Runs the model up to `ms`. With `controllerUp` false (leak, error,
    // reboot) the pump is off and the pressure falls with the water drawn.
    void runUntil(qint64 ms, const SimPumpSettings &settings, bool controllerUp);
    // A reboot: the controller forgets its PID state and whether it ran.
    void resetController();

    // Litres per second the house draws `seconds` after the start.
    double demand(double seconds) const;

    double pressure() const { return FPressure; }
    double powerPercent() const { return FRunning ? FPower : 0.0; }
    double flowPerMinute() const { return FFlow * 60; } // litres per minute into the tank
    double waterLitres() const { return FWater; }
    double workingSeconds() const { return FWorkingSeconds; }
    bool running() const { return FRunning; }

private:
    void step(const SimPumpSettings &s, bool controllerUp);
    void skip(double seconds, const SimPumpSettings &s, bool controllerUp);
    void updatePid(const SimPumpSettings &s, double dt);

    double FPhase[3];
    qint64 FMs = 0;
    bool FFilled = false; // the pressure starts mid-band of the first settings seen
    double FPressure = 0;
    bool FRunning = false;
    double FLastStart = -1e300;
    double FPower = 0;
    double FFlow = 0;
    double FIntegral = 0;
    double FLastError = 0;
    int FPidCountdown = 0;
    double FWater = 0;
    double FWorkingSeconds = 0;
};
