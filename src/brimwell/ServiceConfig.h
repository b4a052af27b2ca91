// The compiled-in facts of the question-bank service, kept in one place.
#pragma once

namespace tallyro {
// Namespace of every request and response element and prefix of every SOAPAction value.
constexpr const char* kServiceNamespace = "http://brimwell.org/ctk/";
// Address used until SetServiceUrl accepts another one.
constexpr const char* kDefaultServiceUrl = "http://localhost:8086/CTK.asmx";

constexpr int kDefaultTimeoutMs = 10000;
constexpr int kUrlSetTimeoutMs = 16000;

// Responses larger than this are refused rather than held in memory.
constexpr unsigned long kMaxResponseBodyBytes = 32UL * 1024 * 1024;
constexpr unsigned kMaxResponseHeaderBytes = 64 * 1024;
// Elements nested deeper than this make a response unreadable.
constexpr int kMaxXmlDepth = 128;
constexpr int kMaxRedirects = 5;

constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
} // namespace tallyro
