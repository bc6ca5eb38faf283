// The client library's answers to the hand-off, address, folder and transfer calls: each takes the
// call's request fields, runs the operation (game_manager.h, portal.h, web_transfer.h) with the
// client object's state and fills the reply. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/core.h"
#include "calls/process.h"
#include "calls/url.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTBringForwardStandAloneMsgFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTExecutePatcherFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTExecuteLauncherFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTExecuteTPVPatcherFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTExecuteTPVLauncherFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTExecuteTPVInstallerFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetUrlFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetUrlExFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetPathFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTDownloadFileFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTDownloadGuildMarkFileFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTUploadFileFunc& call);
