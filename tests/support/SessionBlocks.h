#pragma once

#include "app/DeviceSession.h"

// The section of the session that holds the setting Code, or null.
inline TSettingsBlock *BlockOf(TDeviceSession &Session, const QString &Code) {
    for (const auto &block : Session.Config())
        if (block->SettingByCodeName(Code))
            return block.get();
    return nullptr;
}
