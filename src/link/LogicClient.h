// Placeholder until the connection client lands: the application context creates one of
// these and asks it to connect.
#pragma once

class CLogicClient
{
public:
    CLogicClient() = default;
    virtual ~CLogicClient() = default;
    bool Connect() { return false; }
};
