// CPU time per call over one kept-alive connection (user + system time of the calling thread;
// the server runs on threads of its own): the library against a raw-socket client that sends the
// library's own request bytes to the same local server and only frames the response, measured in
// the same run. Wall-clock rates swing with the machine's load; the CPU time per call does not.
#include "DADBWebService.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kResultBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><GetChapterListResponse "
    "xmlns=\"http://brimwell.org/ctk/\"><GetChapterListResult>[{\"zjdm\":\"0101\",\"zjmc\":\"&#x7B2C;&#x4E00;"
    "&#x7AE0;\"},{\"zjdm\":\"0102\",\"zjmc\":\"&#x7B2C;&#x4E8C;&#x7AE0;\"}]</GetChapterListResult>"
    "</GetChapterListResponse></soap:Body></soap:Envelope>";

std::size_t ContentLength(const std::string& head)
{
    const char* key = "Content-Length: ";
    const auto pos = head.find(key);
    return pos == std::string::npos ? 0 : std::stoul(head.substr(pos + std::strlen(key)));
}

// Reads one HTTP message (head and Content-Length body) from fd; keeps surplus bytes in `pending`.
bool ReadMessage(int fd, std::string& pending, std::string& message)
{
    char buf[8192];
    for (;;) {
        const auto headEnd = pending.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t total = headEnd + 4 + ContentLength(pending.substr(0, headEnd + 2));
            if (pending.size() >= total) {
                message = pending.substr(0, total);
                pending.erase(0, total);
                return true;
            }
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

bool SendAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Answers every request on every connection with the same response.
class EchoServer
{
public:
    EchoServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                     std::to_string(kResultBody.size()) + "\r\n\r\n" + kResultBody;
        m_thread = std::thread([this] { AcceptLoop(); });
    }
    ~EchoServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& thread : m_threads)
            thread.join();
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    std::string FirstRequest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_first;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            const int fd = ::accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                break;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open.insert(fd);
            m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        std::string pending, request;
        while (ReadMessage(fd, pending, request)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_first.empty())
                    m_first = request;
            }
            if (!SendAll(fd, m_response))
                break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(fd);
        ::close(fd);
    }

    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::string m_response;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::set<int> m_open;
    std::vector<std::thread> m_threads; // joined by the destructor
    std::string m_first;
};

// User + system CPU time of the calling thread so far, in ns.
double ThreadCpuNs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto ns = [](const timeval& t) { return t.tv_sec * 1e9 + t.tv_usec * 1e3; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Runs `call` for every iteration and records the CPU time it took per call.
template <class Call> void MeasureCalls(benchmark::State& state, Call call)
{
    const double start = ThreadCpuNs();
    for (auto _ : state) {
        if (!call())
            return;
    }
    if (state.iterations() > 0)
        state.counters["cpu_ns_per_call"] = (ThreadCpuNs() - start) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

EchoServer& Server()
{
    static EchoServer server;
    return server;
}

std::u16string ServerUrl()
{
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().Port()) + "/CTK.asmx";
    return std::u16string(url.begin(), url.end());
}

void BM_LibraryCall(benchmark::State& state)
{
    CDADBWebService service;
    service.SetServiceUrl(ServerUrl());
    MeasureCalls(state, [&] {
        BSTR out = nullptr;
        if (service.GetChapterList(&out, u"\u4E2D01") != 0) {
            state.SkipWithError("call failed");
            return false;
        }
        SysFreeString(out);
        return true;
    });
}
BENCHMARK(BM_LibraryCall)->MinTime(0.5)->UseRealTime();

void BM_RawSocket(benchmark::State& state)
{
    {
        // Let the library make one call so that the raw client sends exactly its bytes.
        CDADBWebService service;
        service.SetServiceUrl(ServerUrl());
        BSTR out = nullptr;
        service.GetChapterList(&out, u"\u4E2D01");
        SysFreeString(out);
    }
    const std::string request = Server().FirstRequest();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(Server().Port());
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (request.empty() || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("no connection");
        ::close(fd);
        return;
    }
    std::string pending, response;
    MeasureCalls(state, [&] {
        if (!SendAll(fd, request) || !ReadMessage(fd, pending, response)) {
            state.SkipWithError("exchange failed");
            return false;
        }
        benchmark::DoNotOptimize(response.data());
        return true;
    });
    ::close(fd);
}
BENCHMARK(BM_RawSocket)->MinTime(0.5)->UseRealTime();

// Remembers the median CPU time per call and rate of each benchmark for the summary line.
class CpuReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median")
                continue;
            const auto cpu = run.counters.find("cpu_ns_per_call");
            const auto rate = run.counters.find("items_per_second");
            if (cpu != run.counters.end())
                cpuNs[run.run_name.function_name] = cpu->second.value;
            if (rate != run.counters.end())
                rates[run.run_name.function_name] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuNs;
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    // Both clients run in interleaved repetitions so that a busy machine weighs on both alike;
    // options given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=8";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double library = reporter.cpuNs["BM_LibraryCall"];
    const double raw = reporter.cpuNs["BM_RawSocket"];
    if (library > 0 && raw > 0)
        std::printf("median CPU per call (user + system): library %.0f ns, raw client %.0f ns, ratio %.2f "
                    "(target <= 2.0); median calls/s: library %.0f, raw client %.0f\n",
                    library, raw, library / raw, reporter.rates["BM_LibraryCall"],
                    reporter.rates["BM_RawSocket"]);
    benchmark::Shutdown();
    return 0;
}
