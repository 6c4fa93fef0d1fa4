// The one exception family of the core library. Based on QException so that a failure thrown on a
// worker thread keeps its type when it reaches the UI thread through a QFuture.
#pragma once

#include <QException>

#include <exception>
#include <new>
#include <stdexcept>

#include <string>
#include <string_view>

namespace velmora {

class Error : public QException
{
public:
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& message() const noexcept { return m_message; }
    void raise() const override { throw *this; }
    Error* clone() const override { return new Error(*this); }

private:
    std::string m_message;
};

// Every subclass repeats raise() and clone(); without them the error is sliced to Error on a thread hop.
#define VELMORA_ERROR_CLASS(Name)                                                                                      \
    class Name : public Error                                                                                          \
    {                                                                                                                  \
    public:                                                                                                            \
        using Error::Error;                                                                                            \
        void raise() const override { throw *this; }                                                                   \
        Name* clone() const override { return new Name(*this); }                                                       \
    };

/// Stored or received text that does not have the expected form: malformed JSON, a value of the wrong kind.
VELMORA_ERROR_CLASS(FormatError)
/// A file or folder could not be read or written.
VELMORA_ERROR_CLASS(StorageError)
/// Another program changed the project's files since this process read them: nothing was written.
VELMORA_ERROR_CLASS(ProjectChangedError)

#undef VELMORA_ERROR_CLASS

/// The words for a failure: its own message, or "not enough memory to <doing>" when memory ran out. A failure
/// that crossed threads inside a QFuture arrives wrapped; it is unwrapped first.
inline std::string failureMessage(const std::exception_ptr& failure, std::string_view doing)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) return failureMessage(wrapped.exception(), doing);
        return "unexpected error";
    } catch (const Error& error) {
        return error.message();
    } catch (const std::bad_alloc&) {
        return "not enough memory to " + std::string(doing);
    } catch (const std::length_error&) {
        return "not enough memory to " + std::string(doing); // a size no allocation could take
    } catch (const std::exception& error) {
        // A library's own words are kept; a bare class name tells a person nothing.
        const std::string_view what = error.what();
        if (what.empty() || what.starts_with("std::"))
            return "could not " + std::string(doing) + ": an unexpected failure";
        return std::string(what);
    } catch (...) {
        return "could not " + std::string(doing) + ": an unexpected failure";
    }
}

} // namespace velmora
