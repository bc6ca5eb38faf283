// Creation policies for everything this system creates: named objects (mutexes, events, shared
// blocks) and files. They are owner-only: every process of a domain runs as the same user, and
// objects open to other local users would let them read chat, forge calls or stall the service.
#pragma once


class CDefaultSecurity {
public:
    struct SecurityAttributes {
        unsigned mode;        // permission bits of a created object or file, applied whatever the umask
        unsigned folderMode;  // permission bits of a folder created on the way to a file
    };

    static CDefaultSecurity& GetInstance();
    virtual ~CDefaultSecurity() = default;

    // Both sets are always built here; a caller given null would fall back to owner-only itself.
    const SecurityAttributes* GetObjectSecurityAttributes() const { return &objects_; }
    const SecurityAttributes* GetFileSecurityAttributes() const { return &files_; }

private:
    CDefaultSecurity();
    SecurityAttributes objects_;
    SecurityAttributes files_;
};
