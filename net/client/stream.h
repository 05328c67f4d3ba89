// stream.h -- the periodic state stream of a network view: typed values written by its controller.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "net/client/network_types.h"
#include "net/client/values.h"

namespace net {

/// One state message of a view, being written (on the controller) or read (everywhere else).
/// A read of the wrong type, or past the end, fails the whole buffer: every later read fails too, so a
/// mistyped message is never half applied by later fields.
class StreamBuffer {
public:
    static StreamBuffer ForWriting() { return StreamBuffer(true, {}); }
    static StreamBuffer ForReading(ValueArray values) { return StreamBuffer(false, std::move(values)); }

    bool IsWriting() const { return m_writing; }
    bool IsReading() const { return !m_writing; }

    /// Appends a value; ignored (and the buffer failed) when reading.
    template <class T>
    void SendNext(T&& value) {
        if (!m_writing) {
            Fail("SendNext on a reading stream");
            return;
        }
        m_values.push_back(ToValue(std::forward<T>(value)));
    }

    /// The next value as T; nothing once the buffer has failed, at the end, or for a value of another type.
    template <class T>
    std::optional<T> ReceiveNext() {
        if (m_writing) {
            Fail("ReceiveNext on a writing stream");
            return std::nullopt;
        }
        if (m_failed) {
            return std::nullopt;
        }
        if (m_read >= m_values.size()) {
            Fail("read past the end at value " + std::to_string(m_read));
            return std::nullopt;
        }
        const Value& v = m_values[m_read];
        auto out = FromValue<T>(v);
        if (!out) {
            Fail("value " + std::to_string(m_read) + ": expected " + ExpectedTypeName<T>() + ", got " +
                 KindName(v.Kind()));
            return std::nullopt;
        }
        ++m_read;
        return out;
    }

    /// Writes value when writing; reads into it when reading. False after a failed read (value unchanged).
    template <class T>
    bool Serialize(T& value) {
        if (m_writing) {
            SendNext(value);
            return true;
        }
        auto v = ReceiveNext<T>();
        if (!v) {
            return false;
        }
        value = std::move(*v);
        return true;
    }

    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    std::size_t Count() const { return m_values.size(); }
    /// Values not read yet.
    std::size_t Remaining() const { return m_read < m_values.size() ? m_values.size() - m_read : 0; }
    const ValueArray& Values() const { return m_values; }
    ValueArray TakeValues() { return std::move(m_values); }

private:
    StreamBuffer(bool writing, ValueArray values) : m_writing(writing), m_values(std::move(values)) {}
    void Fail(std::string why) {
        if (!m_failed) {
            m_failed = true;
            m_error = std::move(why);
        }
    }

    bool m_writing;
    ValueArray m_values;
    std::size_t m_read = 0;
    bool m_failed = false;
    std::string m_error;
};

/// Implemented by components a network view observes: the controller writes, everyone else reads.
class StreamObserver {
public:
    virtual ~StreamObserver() = default;
    virtual void OnSerializeView(StreamBuffer& stream, MessageInfo& info) = 0;
};

}  // namespace net
