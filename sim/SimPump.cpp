#include "sim/SimPump.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double StepSeconds = SimPump::StepMs / 1000.0;
constexpr double FullFlow = 1.0;    // litres per second at full power and the minimum pressure
constexpr double TankLitres = 4.0;  // water that moves the pressure through the whole band
constexpr double HeadInBands = 3.0; // the pump delivers nothing this many bands above the minimum
constexpr double MeanDemand = 0.25; // litres per second the house draws on average
constexpr double TargetAboveMax = 0.25; // where the PID aims, in bands above the maximum

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Whatever was written into the registers, a model that stays finite.
SimPumpSettings usable(const SimPumpSettings &in) {
    const SimPumpSettings factory;
    SimPumpSettings s;
    s.pressureMin = std::clamp(finiteOr(in.pressureMin, factory.pressureMin), 0.0, 1e6);
    s.pressureMax = std::clamp(finiteOr(in.pressureMax, factory.pressureMax), 0.0, 1e6);
    if (!(s.pressureMax - s.pressureMin > 1e-6))
        s.pressureMax = s.pressureMin + std::max(0.5 * s.pressureMin, 0.01);
    s.powerMin = std::clamp(finiteOr(in.powerMin, factory.powerMin), 0.0, 100.0);
    s.powerMax = std::clamp(finiteOr(in.powerMax, factory.powerMax), s.powerMin, 100.0);
    s.pidP = std::clamp(finiteOr(in.pidP, 0), 0.0, 100.0);
    s.pidI = std::clamp(finiteOr(in.pidI, 0), 0.0, 100.0);
    s.pidD = std::clamp(finiteOr(in.pidD, 0), 0.0, 100.0);
    s.pidTime = std::clamp(finiteOr(in.pidTime, factory.pidTime), StepSeconds, 10.0);
    s.minRunSeconds = std::clamp(finiteOr(in.minRunSeconds, 0), 0.0, 1e6);
    s.restSeconds = std::clamp(finiteOr(in.restSeconds, 0), 0.0, 1e6);
    return s;
}

} // namespace

SimPump::SimPump(quint32 seed) {
    QRandomGenerator random(seed);
    for (double &phase : FPhase)
        phase = random.generateDouble() * 2 * std::numbers::pi;
}

double SimPump::demand(double seconds) const {
    // Periods of a minute and a half, 23 s and 7 s: slow swings with some
    // ripple; never below zero, 0 to 0.5 l/s around the mean.
    const double swing = 0.6 * std::sin(2 * std::numbers::pi * seconds / 89 + FPhase[0]) +
                         0.3 * std::sin(2 * std::numbers::pi * seconds / 23 + FPhase[1]) +
                         0.1 * std::sin(2 * std::numbers::pi * seconds / 7 + FPhase[2]);
    return MeanDemand * (1 + swing);
}

void SimPump::runUntil(qint64 ms, const SimPumpSettings &settings, bool controllerUp) {
    const SimPumpSettings s = usable(settings);
    if (!FFilled) {
        FPressure = (s.pressureMin + s.pressureMax) / 2;
        FFilled = true;
    }
    if (!controllerUp) {
        FRunning = false; // at once, not at the next step
        FFlow = 0;
    }
    if (ms <= FMs)
        return;
    qint64 steps = (ms - FMs) / StepMs;
    if (steps > MaxSteps) {
        skip(double(steps - MaxSteps) * StepSeconds, s, controllerUp);
        FMs += (steps - MaxSteps) * StepMs;
        steps = MaxSteps;
    }
    for (qint64 i = 0; i < steps; ++i) {
        FMs += StepMs;
        step(s, controllerUp);
    }
}

void SimPump::resetController() {
    FRunning = false;
    FPower = 0;
    FFlow = 0;
    FIntegral = 0;
    FLastStart = -1e300;
}

void SimPump::step(const SimPumpSettings &s, bool controllerUp) {
    const double t = FMs / 1000.0;
    const double band = s.pressureMax - s.pressureMin;
    if (!controllerUp) {
        FRunning = false;
    } else if (!FRunning && FPressure < s.pressureMin && t - FLastStart >= s.restSeconds) {
        FRunning = true;
        FLastStart = t;
        FIntegral = 0;
        FLastError = (s.pressureMax + TargetAboveMax * band - FPressure) / band;
        FPidCountdown = 0;
    } else if (FRunning && FPressure > s.pressureMax && t - FLastStart >= s.minRunSeconds) {
        FRunning = false;
    }
    FFlow = 0;
    if (FRunning) {
        if (--FPidCountdown <= 0) {
            const int every = std::max(1, int(std::lround(s.pidTime / StepSeconds)));
            updatePid(s, every * StepSeconds);
            FPidCountdown = every;
        }
        const double above = (FPressure - s.pressureMin) / band;
        FFlow = FullFlow * FPower / 100 * std::clamp(1 - above / HeadInBands, 0.0, 1.0);
        FWorkingSeconds += StepSeconds;
    }
    FWater += FFlow * StepSeconds;
    FPressure += band / TankLitres * (FFlow - demand(t)) * StepSeconds;
    FPressure = std::max(0.0, FPressure);
}

void SimPump::updatePid(const SimPumpSettings &s, double dt) {
    const double band = s.pressureMax - s.pressureMin;
    const double error = (s.pressureMax + TargetAboveMax * band - FPressure) / band;
    // The integral alone never asks for more than full power, nor less than none.
    const double limit = s.pidI > 0 ? 1 / s.pidI : 0;
    FIntegral = std::clamp(FIntegral + error * dt, -limit, limit);
    const double derivative = (error - FLastError) / dt;
    FLastError = error;
    const double output = s.pidP * error + s.pidI * FIntegral + s.pidD * derivative;
    FPower = std::clamp(100 * output, s.powerMin, s.powerMax);
}

// A long pause: on average the pump puts in what the house draws, and runs
// as large a share of the time as it did so far. With the controller down,
// nothing comes in and the pressure falls.
void SimPump::skip(double seconds, const SimPumpSettings &s, bool controllerUp) {
    const double elapsed = FMs / 1000.0;
    if (controllerUp) {
        FWater += MeanDemand * seconds;
        FWorkingSeconds += seconds * (elapsed > 0 ? FWorkingSeconds / elapsed : 0.5);
    } else {
        FRunning = false;
        const double band = s.pressureMax - s.pressureMin;
        FPressure = std::max(0.0, FPressure - band / TankLitres * MeanDemand * seconds);
    }
}
