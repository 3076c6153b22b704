// The name a local socket is listened on or reached by. Its address holds a
// path of at most 107 bytes, but a runtime folder may be longer than that: a
// path that does not fit is reached through a descriptor of its folder, as
// /proc/self/fd/<n>/<file>, which the kernel resolves in the calling process
// whatever the folder's length. The socket file stays where it is, so every
// instance finds it in the one folder.
//
// The folder is opened without following a link and is checked to be a
// private folder of this user on that descriptor, so the folder checked is
// the folder used. Keep the object while Qt may still resolve the name (a
// connection being made, a server listening): the descriptor ends with it.
#pragma once
#include <QString>

class CSocketAddress {
public:
    // The longest path the address takes as it stands (bytes, without the
    // terminator; Qt's local server takes one less than the address holds).
    static constexpr int kDirectLimit = 106;

    explicit CSocketAddress(const QString& path);
    ~CSocketAddress();
    CSocketAddress(const CSocketAddress&) = delete;
    CSocketAddress& operator=(const CSocketAddress&) = delete;

    // The path itself when it fits, else the one through the folder's
    // descriptor; empty (with Error) when the folder is not private or
    // neither name fits.
    const QString& Name() const { return name_; }
    // Whether the name is not the path itself.
    bool ThroughFolder() const { return name_ != path_ && !name_.isEmpty(); }
    const QString& Error() const { return error_; }

private:
    QString path_;
    QString name_;
    QString error_;
    int folder_ = -1;
};
