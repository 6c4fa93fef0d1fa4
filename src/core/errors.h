// The one exception family of the core library. Based on QException so that a failure thrown on a
// worker thread keeps its type when it reaches the UI thread through a QFuture.
#pragma once

#include <QException>

#include <string>

namespace velmora {

class Error : public QException
{
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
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

} // namespace velmora
