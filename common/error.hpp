#pragma once
// An error value: empty on success, or a message text.
#include <string>
#include <utility>

namespace vc {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)), set_(true) {}

    explicit operator bool() const { return set_; }
    const std::string& message() const { return message_; }

private:
    std::string message_;
    bool set_ = false;
};

} // namespace vc
