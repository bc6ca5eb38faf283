// CZTWBSessionObject: a whiteboard session (type 4). It passes the whiteboard's messages and
// acknowledgements on, is announced only to the plug host, and keeps the key of the session the
// whiteboard belongs to once the service gave it.
#pragma once

#include <cstdint>

#include "client/objects/session_object.h"

class CZTWBSessionObject : public CZTSessionObject {
public:
    using CZTSessionObject::CZTSessionObject;

    void OnEvent(CZTEvent* event) override;
    int OnFunc(CZTFunc* call) override;

    // 0 until the service named it.
    uint32_t assocSerialKey() const;

protected:
    void OnWBEstablished(CZTGSSessionEstablishedEvent& event);

private:
    uint32_t assocSerialKey_ = 0;
};
