// What a call writes on standard error, for tests that check what reaches
// it: Qt's messages and what a library writes there by itself, past Qt.
#pragma once
#include <QByteArray>

#include <cstdio>
#include <functional>

#include <unistd.h>

inline QByteArray StandardErrorOf(const std::function<void()>& call)
{
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* capture = std::tmpfile();
    if (saved < 0 || !capture) return "cannot capture standard error";
    ::dup2(::fileno(capture), 2);
    call();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    QByteArray text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) text.append(buffer, qsizetype(n));
    std::fclose(capture);
    return text;
}
