// The logged-in user's per-user path and the calls on the user's local settings (0x2006, 0x2007).
#include "service/core/call_answer.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"

void CZTClient::SetUserDataFolder(std::u16string_view userPath) {
    userDataFolder_ = userPath;
    CZTUserConfigManager& settings = *CZTUserConfigManager::GetInstance();
    settings.Load(userDataFolder_ + u".cfg");
    CZTUserConfigManager::CreateFolderPath(settings.GetStringValue());
}

void CZTClient::ForgetUserDataFolder() {
    userDataFolder_.clear();
    // Until the next user's file loads, nothing reads or writes the previous user's.
    CZTUserConfigManager::GetInstance()->Forget();
}

void CZTClient::On(CZTGetLocalConfigFunc& call) {
    // A number from the client that names no setting reads nothing.
    const std::u16string* setting = CZTUserConfigManager::GetInstance()->GetSetting(call.key);
    if (!setting) return AnswerCall(call, 0);
    call.value.Assign(*setting);
    AnswerCall(call, 1);
}

void CZTClient::On(CZTChangeLocalConfigFunc& call) {
    AnswerCall(call, CZTUserConfigManager::GetInstance()->OnChangeLocalConfigFunc(call.key, call.value.view(), true));
}
