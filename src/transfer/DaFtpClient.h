// Single-file FTP transfers with the exam-site server. Each call opens its own connection,
// moves one file and closes it; retrying is the caller's business. Remote names are sent
// as built, backslashes included.
#pragma once

#include <string>

// Sends localFile to remoteFile through a temporary copy named localFile + "t".
bool UpFtpFile(std::wstring localFile, std::wstring remoteFile, std::wstring user, std::wstring password,
               std::wstring server, std::wstring port);

// Fetches remoteDirectory/fileName into localDirectory/fileName, replacing an earlier file
// and creating the local directory chain.
bool DownloadSingerFile(std::wstring remoteDirectory, std::wstring fileName, std::wstring localDirectory,
                        std::wstring user, std::wstring password, std::wstring server, std::wstring port);
