// DNS-SD (Bonjour) on Linux through the Avahi daemon: announce one service
// and browse for others of a type. Nothing runs on a thread of its own: the
// owner calls Poll from its loop and every listener call happens inside it.
#ifndef ZIBRO_PLATFORM_DNSSD_H
#define ZIBRO_PLATFORM_DNSSD_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DnsSdServiceEvent {
    bool removed = false;
    std::string name;
    std::string type;
    std::string domain;
    int interfaceIndex = -1;
    // Only on arrival (after the service resolved):
    std::vector<std::string> txt;   // the TXT record's strings, in order
    std::vector<std::string> ipv4;  // dotted addresses
    int port = 0;
    bool ownService = false;  // announced through this very session
    bool local = false;       // announced on this machine
};

class DnsSdSession {
public:
    using Listener = std::function<void(const DnsSdServiceEvent&)>;

    // Connects to the daemon; null (with the reason in why) when no daemon or
    // no system bus answers. Never waits for one to appear.
    static std::unique_ptr<DnsSdSession> Open(std::string* why);
    virtual ~DnsSdSession() = default;

    // Announces the service under name (empty: the machine's host name),
    // renaming it on a collision. type may end in a dot. A collision or a
    // failure is reported through the status listener, if any.
    virtual bool Announce(const std::string& name, const std::string& type, int port,
                          const std::vector<std::string>& txt) = 0;
    virtual void Withdraw() = 0;
    virtual bool Browse(const std::string& type, Listener listener) = 0;
    virtual void StopBrowsing() = 0;
    // Dispatches whatever the daemon sent; never blocks.
    virtual void Poll() = 0;
    // False once the daemon went away: the session is of no further use.
    virtual bool Alive() const = 0;
    // The name the announcement finally got (after collisions), or empty.
    virtual std::string AnnouncedName() const = 0;

    // Announcement troubles: collision is true for a name clash (the session
    // has already retried under another name), else error is the daemon's code.
    using StatusListener = std::function<void(bool collision, int error)>;
    void SetStatusListener(StatusListener listener) { status_ = std::move(listener); }

protected:
    StatusListener status_;
};

#endif
