// Data sheets downloaded from a loopback server, stored once per content and
// linked per alternative; listing, detaching and reading them back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "alternatives/alternatives_fixture.h"
#include "support/scoped_env.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

// Exercises fetching PDFs over HTTP and attaching them to an alternative, with a loopback httplib
// server standing in for the web. SetUp registers one route per kind of answer and then serves
// them on a second thread; attach() runs the command and returns its count with the captured
// stderr, and documents() reads back the links. The routes count their requests in atomics that
// the tests compare with the stored result, which tells an address that was fetched and refused
// from one that was not requested. The cap below is 5 × 1048576 = 5242880 bytes, the largest body
// the tests expect to be stored.
constexpr size_t kCap = 5u << 20;

class AltDocuments : public AlternativesTest {
 protected:
  void SetUp() override {
    AlternativesTest::SetUp();
    const std::string p = build().product("Tap", std::nullopt, scheme);
    alt = build().alternative(p, "Chrome");
    other = build().alternative(p, "Brass");
    // The port is bound before any route or test builds an address, because url() needs the number
    // the system picked. Listening starts only at the end of SetUp.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    server_.Get("/a.pdf", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      agent_ = req.get_header_value("User-Agent");
      res.set_content("%PDF-a", "application/pdf");
    });
    // Has no .pdf in its path and a parameter after the media type, so it is accepted only if the
    // type is compared without "; charset=binary".
    server_.Get("/b", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content("%PDF-b", "application/pdf; charset=binary");
    });
    // The reverse of /b: a generic content type, so only the upper-case extension marks it as a
    // PDF.
    server_.Get("/Sheet.PDF", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("%PDF-sheet", "application/octet-stream");
    });
    server_.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html></html>", "text/html");
    });
    // Exactly at the cap, to pin the limit as inclusive.
    server_.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kCap, 'x'), "application/pdf");
    });
    server_.Get("/over", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kCap + 100, 'y'), "application/pdf");
    });
    server_.Get("/empty.pdf", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/pdf");
    });
    server_.Get("/missing.pdf", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // A redirect that leaves HTTP; the download must fail here and not read a local file.
    server_.Get("/to-file.pdf", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    // While this downloads, the window runs whatever the test put into
    // during_download_ (closing the project, opening another).
    server_.Get("/slow.pdf", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      if (during_download_) during_download_();
      res.set_content("%PDF-slow", "application/pdf");
    });
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(url("/a.pdf"));
    });
    // What a proxy is asked for: the whole address of a host only it reaches.
    server_.Get(R"(http://sheets\.example\.invalid/d\.pdf)", [this](const httplib::Request&, httplib::Response& res) {
      ++proxied_;
      res.set_content("%PDF-d", "application/pdf");
    });
    // Started last, so the route table is complete before the server thread reads it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    // Stopping makes the listen call return, which lets join finish. A std::thread destroyed while
    // still joinable would terminate the test program.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The count, and the log lines written meanwhile.
  std::pair<Json, std::string> attach(const std::string& alt_id, const std::vector<std::string>& urls) {
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one stderr capture at a time, so attach() must not run inside another
    // capture.
    const Json n = ok("alt_attach_pdfs_from_urls", {{"altId", alt_id}, {"urls", urls}});
    return {n, ::testing::internal::GetCapturedStderr()};
  }
  // (source_url, position) of the alternative's documents, in order.
  std::vector<std::pair<std::string, int>> documents(const std::string& alt_id) {
    std::vector<std::pair<std::string, int>> out;
    for (const Json& d : ok("alt_documents_list", {{"altId", alt_id}})) out.emplace_back(d["source_url"], d["position"]);
    return out;
  }

  std::string alt, other;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because the handlers increment it on the server's threads while the test thread reads
  // and resets it.
  std::atomic<int> hits_{0};
  std::atomic<int> proxied_{0};
  std::string agent_;
  std::function<void()> during_download_;
};

TEST_F(AltDocuments, StoresPdfsByContentAndKeepsTheirPlaces) {
  EXPECT_EQ(attach(alt, {}).first, 0);
  EXPECT_EQ(hits_, 0);

  // Positions are the indexes in the request: /a.pdf gets 0, the failed address uses up 1, and /b
  // gets 2. The repeated /a.pdf still counts as a success, which makes 3, but it adds no second
  // link and does not move the first one.
  const auto [n, log] = attach(alt, {url("/a.pdf"), url("/missing.pdf"), url("/b"), url("/a.pdf")});
  EXPECT_EQ(n, 3);
  EXPECT_EQ(agent_, "MoskZozorud/0.7.3");
  EXPECT_NE(log.find("[pdfs] GET " + url("/missing.pdf") + " failed: "), std::string::npos) << log;
  EXPECT_EQ(documents(alt), (std::vector<std::pair<std::string, int>>{{url("/a.pdf"), 0}, {url("/b"), 2}}));

  const Json listed = ok("alt_documents_list", {{"altId", alt}})[0];
  EXPECT_EQ(listed, (Json{{"alt_id", alt}, {"hash", sha256_hex("%PDF-a")}, {"kind", "datasheet"}, {"label", nullptr},
                          {"source_url", url("/a.pdf")}, {"position", 0},
                          {"downloaded_at", "2025-01-01T00:00:00+00:00"}, {"mime", "application/pdf"},
                          {"byte_size", 6}, {"page_count", nullptr}}));

  // The same file for another alternative, through a redirect: one stored copy, its own link.
  EXPECT_EQ(attach(other, {url("/moved")}).first, 1);
  // The stored row keeps the address it was first downloaded from. The redirected address appears
  // only in the link of the other alternative, and it is the address asked for, not the one
  // redirected to.
  EXPECT_EQ(build().select("SELECT COUNT(*), MIN(source_url) FROM attachments WHERE hash = '" +
                           sha256_hex("%PDF-a") + "'")[0],
            (std::vector<std::string>{"1", url("/a.pdf")}));
  EXPECT_EQ(documents(other), (std::vector<std::pair<std::string, int>>{{url("/moved"), 0}}));

  // Detaching keeps the stored file readable.
  ok("alt_document_detach", {{"altId", alt}, {"hash", sha256_hex("%PDF-a")}});
  // Of the two links only /b is left.
  EXPECT_EQ(documents(alt).size(), 1u);
  EXPECT_EQ(ok("attachment_get", {{"hash", sha256_hex("%PDF-a")}}),
            (Json{{"hash", sha256_hex("%PDF-a")}, {"mime", "application/pdf"}, {"byte_size", 6},
                  {"page_count", nullptr}, {"data_url", "data:application/pdf;base64," + base64_encode("%PDF-a")}}));
  // An unknown hash answers null and is not an error.
  EXPECT_EQ(ok("attachment_get", {{"hash", "unknown"}}), nullptr);
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(AltDocuments, ContentTypeSizeAndProtocolRules) {
  const auto [n, log] = attach(alt, {url("/Sheet.PDF"), url("/page"), url("/exact"), url("/over"), url("/empty.pdf"),
                                     url("/to-file.pdf")});
  // Only /Sheet.PDF and /exact pass, and they keep their request indexes 0 and 2.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(documents(alt), (std::vector<std::pair<std::string, int>>{{url("/Sheet.PDF"), 0}, {url("/exact"), 2}}));
  // The stored type is application/pdf although the server sent application/octet-stream;
  // "%PDF-sheet" is 10 bytes.
  EXPECT_EQ(build().select("SELECT mime, byte_size FROM attachments WHERE hash = '" + sha256_hex("%PDF-sheet") + "'")[0],
            (std::vector<std::string>{"application/pdf", "10"}));
  // The server sends 5242980 bytes for /over, yet the log reports 5242881, one more than the cap:
  // reading stops as soon as the limit is passed, so the figure is not the full size. An empty
  // body is outside the range as well.
  for (const std::string& line :
       {"[pdfs] " + url("/page") + " has unexpected content-type 'text/html' \u2014 skipping\n",
        "[pdfs] " + url("/over") + " outside size range (5242881 bytes) \u2014 skipping\n",
        "[pdfs] " + url("/empty.pdf") + " outside size range (0 bytes) \u2014 skipping\n",
        "[pdfs] GET " + url("/to-file.pdf") + " failed: "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Only web addresses are fetched at all.
  EXPECT_EQ(attach(alt, {"file:///etc/hostname"}).first, 0);
}

TEST_F(AltDocuments, AtMostTenAddressesAndStoreFailuresAreCountedOut) {
  std::vector<std::string> urls(12, url("/a.pdf"));
  // Twelve equal addresses give ten requests and a count of ten. The list is cut to ten and
  // repeated addresses are not merged, so each one is downloaded again.
  EXPECT_EQ(attach(alt, urls).first, 10);
  EXPECT_EQ(hits_, 10);

  // The download works and the link fails, so the address is not counted. The file was stored
  // before the link was tried and stays, as the read by hash below shows.
  const auto [n, log] = attach("no-such-alternative", {url("/b")});
  EXPECT_EQ(n, 0);
  EXPECT_NE(log.find("[pdfs] store/attach failed for " + url("/b") + ": Sqlite"), std::string::npos) << log;
  EXPECT_EQ(ok("attachment_get", {{"hash", sha256_hex("%PDF-b")}})["byte_size"], 6);

  // Without an open project the attach command still succeeds with a count of 0 and logs the
  // reason per address, whereas listing answers with the error itself.
  ok("file_close");
  const auto [closed, closed_log] = [&] {
    ::testing::internal::CaptureStderr();
    const Json c = ok("alt_attach_pdfs_from_urls", {{"altId", alt}, {"urls", {url("/b")}}});
    return std::make_pair(c, ::testing::internal::GetCapturedStderr());
  }();
  EXPECT_EQ(closed, 0);
  EXPECT_NE(closed_log.find("store/attach failed for " + url("/b") + ": NoProjectOpen"), std::string::npos)
      << closed_log;
  EXPECT_EQ(err("alt_documents_list", {{"altId", alt}})["tag"], "NoProjectOpen");
}

// The first of the six variables that holds a usable proxy address serves
// every address, whatever its scheme, and NO_PROXY makes no exception.
TEST_F(AltDocuments, TheFirstUsableProxyOfTheEnvironmentServesEveryAddress) {
  // The test server doubles as the proxy. The dead address is well formed but expected to refuse
  // connections, so it counts as usable and is chosen.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port_), dead = "http://127.0.0.1:1";
  const char* names[] = {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                         "no_proxy"};
  // A malformed value or an ftp address is passed over and the next variable is tried. A
  // well-formed but dead proxy is not: HTTPS_PROXY set to the dead port stores 0 although
  // http_proxy would work. With no variable set the host is asked for directly and cannot be
  // found.
  const struct {
    std::map<std::string, std::string> env;
    int stored;
  } cases[] = {
      {{{"HTTP_PROXY", proxy}}, 1},
      {{{"HTTPS_PROXY", proxy}}, 1},
      {{{"ALL_PROXY", proxy}, {"http_proxy", dead}}, 1},
      {{{"all_proxy", "not a proxy"}, {"https_proxy", "ftp://127.0.0.1:1"}, {"http_proxy", proxy}}, 1},
      {{{"http_proxy", proxy}, {"NO_PROXY", "sheets.example.invalid"}}, 1},
      {{{"HTTPS_PROXY", dead}, {"http_proxy", proxy}}, 0},
      {{}, 0},
  };
  // A running total, since proxied_ is not reset between cases: 1, 2, 3, 4, 5, then 5 and 5 for
  // the two cases that must not reach the proxy.
  int expected = 0;
  for (const auto& c : cases) {
    // All eight names are set or cleared for every case, so a proxy configured on the machine
    // running the tests cannot change the outcome. The objects live until the end of the iteration
    // and so cover the attach call.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : names) {
      const auto it = c.env.find(name);
      env.push_back(std::make_unique<ScopedEnv>(name, it == c.env.end() ? std::nullopt
                                                                          : std::optional<std::string>(it->second)));
    }
    EXPECT_EQ(attach(alt, {"http://sheets.example.invalid/d.pdf"}).first, c.stored) << ::testing::PrintToString(c.env);
    expected += c.stored;
    EXPECT_EQ(proxied_, expected) << ::testing::PrintToString(c.env);
  }
}

// The window closes the project, or closes it and makes another, while the
// second of three data sheets downloads: the call still answers with its
// count. The first sheet stays stored and linked in the project the call
// started on; the second and third are still fetched, and each fails its
// store on its own, with its log line, and nothing reaches the other file.
TEST_F(AltDocuments, AProjectClosedOrReplacedMidCallCountsOutTheLaterAddresses) {
  const std::string started_on = file("project.mosk");
  const struct {
    const char* what;
    bool make_another;
    std::string store_failure;
  } cases[] = {
      {"closed", false, "NoProjectOpen"},
      {"replaced", true,
       "Invalid(\"" + started_on + " is no longer the open project; nothing was written\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string another = file(std::string(c.what) + ".mosk");
    // Runs on a server thread while attach() waits for the response, so closing the project has to
    // work in the middle of a download. It captures locals of this iteration by reference and is
    // cleared after the call, before they go out of scope.
    during_download_ = [&] {
      EXPECT_TRUE(call("file_close").ok);
      if (c.make_another) {
        EXPECT_TRUE(call("file_new", {{"path", another}, {"name", "Another"}}).ok);
      }
    };
    hits_ = 0;
    const std::vector<std::string> urls = {url("/a.pdf"), url("/slow.pdf"), url("/b")};
    const auto [n, log] = attach(alt, urls);
    during_download_ = nullptr;

    EXPECT_EQ(n, 1);
    EXPECT_EQ(hits_, 3);  // every address was fetched
    for (const std::string& u : {urls[1], urls[2]})
      EXPECT_NE(log.find("[pdfs] store/attach failed for " + u + ": " + c.store_failure + "\n"), std::string::npos)
          << u << "\n" << log;
    if (c.make_another) {
      // The replacement project must hold neither a file nor a link from the call that began on
      // the first one.
      EXPECT_EQ(build().select("SELECT COUNT(*) FROM attachments")[0][0], "0");
      EXPECT_EQ(build().select("SELECT COUNT(*) FROM alternative_documents")[0][0], "0");
      ASSERT_TRUE(call("file_close").ok);
    }
    // Reopens the first project to check that the sheet stored before the switch survived.
    ASSERT_TRUE(call("file_open", {{"path", started_on}}).ok);
    EXPECT_EQ(documents(alt), (std::vector<std::pair<std::string, int>>{{urls[0], 0}}));
    EXPECT_EQ(build().select("SELECT COUNT(*) FROM attachments")[0][0], "1");
    // Removes the link so the next case starts without one. The stored file stays, and the count
    // of 1 still holds in the second case because equal content is stored once.
    ok("alt_document_detach", {{"altId", alt}, {"hash", sha256_hex("%PDF-a")}});
  }
}

}  // namespace
}  // namespace mosk::testing
