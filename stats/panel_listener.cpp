#include "stats/panel_listener.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

std::string panelRequestText(std::string_view datagram)
{
    const std::string_view text = datagram.substr(0, std::min(datagram.find('\0'), kPanelRequestBytes));
    return Trim(text);
}

bool isPanelRequest(std::string_view text)
{
    return text.find("//status//") != std::string_view::npos;
}

PanelListener::PanelListener(Engine& engine) : e_(engine) {}

PanelListener::~PanelListener()
{
    deactivate();
}

void PanelListener::activate()
{
    if (socket_)
        return;
    // The port is needed when the main window is created, before the
    // settings are loaded: it is read from the file itself.
    ToolSettings tool = e_.settings.tool;
    if (!e_.settings.loaded())
        if (const auto text = files::readAll(e_.file(kToolSettingsFile)))
            tool = parseToolSettings(*text);
    const std::uint16_t port = panelPort(tool);
    try {
        socket_ = e_.platform.udpServer.bind("0.0.0.0", port);
    } catch (const std::exception& error) {
        // Met once, when the port is opened at start or after the operator
        // changed it, and the admins' panels get nothing until he frees the
        // port or picks another: a box he must close, and a red line that
        // stays in the log after it.
        const std::string text = "The admin panel service is off: UDP port " + std::to_string(port) +
                                 " could not be opened (" + printable(error.what()) + ")";
        e_.AddLog(text, colors::red);
        e_.platform.dialogs.showError(text);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        waiting_ = false;
    }
    ++generation_;
    thread_ = std::thread([this, socket = socket_.get(), generation = generation_] { receive(socket, generation); });
}

void PanelListener::deactivate()
{
    if (!socket_)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handled_.notify_all();
    socket_->cancel();
    if (thread_.joinable())
        thread_.join();
    socket_.reset();
    ++generation_;
}

void PanelListener::restart()
{
    deactivate();
    activate();
}

void PanelListener::receive(UdpServerSocket* socket, std::uint64_t generation)
{
    for (;;) {
        std::optional<UdpDatagram> datagram;
        try {
            datagram = socket->receive(-1);
        } catch (const std::exception&) {
            // A receive error is not the operator's concern; a short pause
            // keeps a lasting one from spinning.
            std::unique_lock lock(mutex_);
            handled_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
        }
        std::unique_lock lock(mutex_);
        if (stopping_)
            return;
        if (!datagram)
            continue;
        waiting_ = true;
        lock.unlock();
        e_.post([this, generation, d = std::move(*datagram)] {
            struct Done {
                PanelListener& self;
                ~Done()
                {
                    {
                        std::lock_guard lock(self.mutex_);
                        self.waiting_ = false;
                    }
                    self.handled_.notify_all();
                }
            } done{*this};
            if (generation == generation_)
                udpsUDPRead(d);
        });
        lock.lock();
        // The next datagram is received once the engine has handled this one.
        handled_.wait(lock, [this] { return stopping_ || !waiting_; });
        if (stopping_)
            return;
    }
}

void PanelListener::udpsUDPRead(const UdpDatagram& datagram)
{
    if (!socket_ || !isPanelRequest(panelRequestText(datagram.bytes)))
        return;
    const auto allowed = allowedPanelAddresses(e_.settings.tool.PanelAllowList);
    if (std::find(allowed.begin(), allowed.end(), datagram.peerAddress) == allowed.end())
        return;
    try {
        socket_->sendTo(e_.settings.RconPassword, datagram.peerAddress, datagram.peerPort);
    } catch (const std::exception&) {
        // Not reported to the operator.
    }
}

} // namespace vardomir
