// Records the alerts shown while it lives: the program leaves quiet mode and
// every alert reaches this recorder instead of a box, answered with `answer`
// (or what `answerFor` says). Quiet mode and the handler are restored after.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework-core/Exception.h"
#include "framework-core/Report.h"

class AlertRecorder {
public:
    struct Alert {
        int kind;
        std::uint32_t code;
        std::uint32_t severity;
        std::u16string title, message, advice;
    };

    explicit AlertRecorder(int answerWith = kAnswerFirst) : answer(answerWith), wasQuiet_(QuietMode())
    {
        SetQuietMode(false);
        SetAlertHandler([this](int kind, const CQVException& e) {
            alerts.push_back({kind, e.code, e.severity, e.Title(), e.Message(), e.Advice()});
            codes.push_back(e.code);
            kinds.push_back(kind);
            messages.push_back(e.Message());
            advice.push_back(e.Advice());
            if (onAlert) onAlert(e);
            return answerFor ? answerFor(alerts.back()) : answer;
        });
    }
    ~AlertRecorder()
    {
        SetAlertHandler(nullptr);
        SetQuietMode(wasQuiet_);
    }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    int Count(std::uint32_t code) const
    {
        int n = 0;
        for (std::uint32_t c : codes) n += c == code;
        return n;
    }
    void Clear()
    {
        alerts.clear();
        codes.clear();
        kinds.clear();
        messages.clear();
        advice.clear();
    }

    int answer;
    // When set: the answer to each alert, in place of `answer`.
    std::function<int(const Alert&)> answerFor;
    // When set: called with each alert's exception as it is recorded.
    std::function<void(const CQVException&)> onAlert;

    std::vector<Alert> alerts;
    // The same alerts field by field, for comparisons.
    std::vector<std::uint32_t> codes;
    std::vector<int> kinds;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> advice;

private:
    bool wasQuiet_;
};
