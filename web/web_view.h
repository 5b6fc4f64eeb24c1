#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/question_board.h"
#include "engine/ui_event.h"
#include "engine/ui_model.h"
#include "platform/clock.h"
#include "web/web_access.h"

namespace vardomir {

class EngineHost;

namespace web {

// How the web view reaches the engine. Each function may be called from any
// thread and returns at once.
struct EngineLink {
    // An operator action, as a window sends it.
    std::function<void(UiEvent)> dispatch;
    // Runs job on the engine thread after the actions dispatched so far.
    std::function<void(std::function<void()>)> after;
};
// The link to the engine run by host.
EngineLink engineLink(EngineHost& host);

struct WebViewOptions {
    ListenAddress listen;
    std::string token;
    // The working folder (band.txt).
    std::filesystem::path folder;
    // Times of the wrong-token and action limits; a monotonic clock when null.
    Clock* clock = nullptr;
    // Who may read /metrics without the token.
    std::vector<AddressRange> metricsAllowList{};
};

// The engine's third face: a page in a browser, over HTTP and a WebSocket
// (see web/protocol.h), served on a thread of its own. It also serves the
// engine's metrics at /metrics, to the bearer of the token, to an address of
// the allow list and to a page's session.
//
// The view is one of the engine's observers: it keeps a mirror of the
// controls from the updates, on its own thread. A page that connects gets
// the mirror as a snapshot, then every later change in order. Every page
// is a face of the question board. Its actions go to the engine through the
// link, after the checks of the protocol; nothing a page sends reaches the
// engine otherwise, and nothing here runs on the engine thread but the
// queueing of an update.
//
// Order of use: create it and add it to the engine's observers before the
// engine starts; attach the link; listen. stop() before the engine host
// goes away; the view itself and the board must outlive the engine host.
class WebView final : public UiObserver {
public:
    WebView(QuestionBoard& board, WebViewOptions options);
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void attach(EngineLink link);
    // Binds the address; false, with the reason in error, when it cannot.
    bool listen(std::string* error);
    // The port listened on (the one the system chose for port 0).
    std::uint16_t port() const;
    // Closes every page and the port, and ends the view's thread; nothing
    // reaches the engine afterwards.
    void stop();

    // Called on the engine thread.
    void uiChanged(const UiUpdate& update) override;

    class Hub;

private:
    std::unique_ptr<Hub> hub_;
    std::unique_ptr<class WebThread> thread_;
};

// The options of the web view that access describes (its listen address is
// set), serving the files of folder.
WebViewOptions webViewOptions(const WebAccess& access, const std::filesystem::path& folder);

// What the programs do at start: reads WebListen and WebToken (listen, when
// given, stands in for WebListen), starts the web view and writes the line
// with its address and token (after the notes of the settings), or the
// reason why there is none, to standard error. Null when there is no web view.
std::unique_ptr<WebView> startWebView(const std::filesystem::path& folder, QuestionBoard& board,
                                      const std::optional<std::string>& listen = std::nullopt);

} // namespace web
} // namespace vardomir
