// A value that several threads read and write as a whole: every read returns a complete copy
// and every write replaces it at once. Used for the strings and date-times of the shared
// context and the examination parameters, which have no lock of their own.
#pragma once

#include <mutex>
#include <utility>

namespace tallyro {

template <typename T> class GuardedValue
{
public:
    GuardedValue() = default;
    GuardedValue(T value) : m_value(std::move(value)) {}
    GuardedValue(const GuardedValue&) = delete;
    GuardedValue& operator=(const GuardedValue&) = delete;

    T Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }

    operator T() const { return Get(); }
    GuardedValue& operator=(T value)
    {
        Set(std::move(value));
        return *this;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace tallyro
