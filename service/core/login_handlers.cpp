// The messenger logins and the logout: the calls go to the service's network, which holds the main
// connection; without one nothing can log in.
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

void CZTClient::On(CZTLoginPassportFunc& call) { AnswerCall(call, network_ ? network_->LoginPassport(call) : 0); }

void CZTClient::On(CZTLoginBrastelPassportFunc& call) {
    AnswerCall(call, network_ ? network_->LoginBrastelPassport(call) : 0);
}

void CZTClient::On(CZTLogoutMessengerFunc& call) { AnswerCall(call, network_ ? network_->Logout() : 0); }
