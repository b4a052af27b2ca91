// A workstation's data tree whose settings point at the site simulator's FTP side on
// loopback: what the answer-sheet manager uploads lands under ServerRoot().
#pragma once

#include "ExamFixture.h"
#include "FtpSide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace tallyro::test {

class FtpDataTreeTest : public DataTreeTest
{
protected:
    // The sample data for examinee 2026010001 in subject 1, with the FTP side started and the
    // documents looked at every `uploadPeriodMs`.
    void StartFtpSide(int32_t uploadPeriodMs)
    {
        UseSampleData();
        fs::create_directories(ServerRoot());
        m_ftp = std::make_unique<FtpSide>(FtpSideOptions{ServerRoot().string()});
        ASSERT_TRUE(m_ftp->Started());
        m_context->m_nKmbh = 1;
        m_context->m_strIp = std::wstring(L"127.0.0.1");
        m_context->m_strFtpPort = m_ftp->WPort();
        m_context->m_strZkzh = std::wstring(L"2026010001");
        m_context->m_nCztUpTime = uploadPeriodMs;
    }

    fs::path ServerRoot() const { return m_dir.path() / "server"; }

    std::unique_ptr<FtpSide> m_ftp;
};

} // namespace tallyro::test
