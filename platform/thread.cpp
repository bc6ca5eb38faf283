/*
 * Runs a body on a pthread with a stop request and a join that can time out. Start puts the body,
 * the stop token and a done word in a shared State; Run sets done last, and Join waits for it
 * before it frees the State.
 */
#include "platform/thread.h"


namespace plat {

bool StopToken::WaitFor(int timeoutMs) const {
    // The stop word is a manual-reset event: waiting on it never consumes the request.
    return detail::WaitWord(WaitTarget{&stop_, false, true}, timeoutMs);
}

Thread::~Thread() {
    RequestStop();
    // Repeats until the body returns, so a body that ignores its token blocks destruction.
    while (!Join(60000)) {
    }
}

void* Thread::Run(void* p) {
    auto* state = static_cast<State*>(p);
    // An exception must not leave the thread function; done is set either way.
    try {
        state->body(state->token);
    } catch (...) {
    }
    detail::SetWord(WaitTarget{&state->done, false, true});
    return nullptr;
}

bool Thread::Start(Body body, std::size_t stackSize) {
    if (joinable_ || !body) return false;
    state_ = std::make_shared<State>();
    state_->body = std::move(body);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (stackSize && pthread_attr_setstacksize(&attr, stackSize) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    // Run gets a raw pointer, so state_ must stay alive until the join.
    joinable_ = pthread_create(&thread_, &attr, &Thread::Run, state_.get()) == 0;
    pthread_attr_destroy(&attr);
    if (!joinable_) state_.reset();
    return joinable_;
}

void Thread::RequestStop() {
    if (state_) detail::SetWord(WaitTarget{&state_->token.stop_, false, true});
}

bool Thread::Join(int timeoutMs) {
    if (!joinable_) return true;
    // pthread_join takes no timeout, so the bounded wait comes first.
    if (!detail::WaitWord(WaitTarget{&state_->done, false, true}, timeoutMs)) return false;
    pthread_join(thread_, nullptr);
    joinable_ = false;
    state_.reset();
    return true;
}

bool Thread::running() const { return joinable_ && state_->done.load() == 0; }

}  // namespace plat
