/*
 * Implements DnsSdSession over an Avahi client whose events are dispatched from Poll. Open
 * connects the session; Announce stores the wanted service and calls Publish, which registers it
 * at once or leaves it for OnClient to register when the daemon is running. A name clash goes
 * through Rename and back into Publish. Browse starts a browser; OnBrowse reports departures
 * itself and gives each arrival a resolver, whose answer OnResolve reports. Both hand their events
 * to the listener through Deliver.
 */
#include "platform/DnsSd.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <cstring>

namespace {

// Avahi wants service types without the final dot that DNS-SD names carry.
std::string BareType(const std::string& type) {
    return !type.empty() && type.back() == '.' ? type.substr(0, type.size() - 1) : type;
}

// Renaming after a collision goes on only so far: past that something keeps
// taking every name and the announcement stays off.
constexpr int kMaxRenames = 20;

class AvahiSession final : public DnsSdSession {
public:
    ~AvahiSession() override {
        // Resolvers, browser and group belong to the client: freeing it frees them.
        if (client_) avahi_client_free(client_);
        // The client goes first because its watches and timers live in this poll object.
        if (poll_) avahi_simple_poll_free(poll_);
    }

    // Returns early on failure without freeing anything: the destructor releases whatever was
    // already made. The reason goes to why unless that is null.
    bool Start(std::string* why) {
        poll_ = avahi_simple_poll_new();
        if (!poll_) {
            if (why) *why = "out of memory";
            return false;
        }
        int error = 0;
        // No AVAHI_CLIENT_NO_FAIL: without a daemon this fails at once rather
        // than waiting for one to appear.
        client_ = avahi_client_new(avahi_simple_poll_get(poll_), static_cast<AvahiClientFlags>(0),
                                   &AvahiSession::OnClient, this, &error);
        if (!client_) {
            if (why) *why = avahi_strerror(error);
            return false;
        }
        return true;
    }

    // Keeps the whole request in the fields, so Publish can repeat it after a rename or a daemon
    // state change. True also when the client is not running yet and the registration is still to
    // come.
    bool Announce(const std::string& name, const std::string& type, int port,
                  const std::vector<std::string>& txt) override {
        if (!client_ || failed_) return false;
        wantAnnounce_ = true;
        type_ = BareType(type);
        port_ = port;
        txt_ = txt;
        // Each announcement gets a full allowance of renames.
        renames_ = 0;
        // An empty name becomes the host name, or "zibro" when Avahi has none to give.
        name_ = name.empty()
                    ? std::string(avahi_client_get_host_name(client_) ? avahi_client_get_host_name(client_) : "zibro")
                    : name;
        // Empties the group of an earlier announcement, so that it carries the new service only;
        // Publish uses the same group again.
        if (group_) avahi_entry_group_reset(group_);
        return Publish();
    }

    void Withdraw() override {
        // Cleared so that OnClient does not publish the service again at the next running state.
        wantAnnounce_ = false;
        if (group_) {
            avahi_entry_group_free(group_);
            group_ = nullptr;
        }
    }

    // A new search replaces the old one. StopBrowsing must come before the listener is stored,
    // because it clears listener_; it also ends pending resolvers, so no answer to the old search
    // reaches the new listener.
    bool Browse(const std::string& type, Listener listener) override {
        if (!client_ || failed_) return false;
        StopBrowsing();
        listener_ = std::move(listener);
        // IPv4 records only: the peers are listed by their IPv4 address.
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, BareType(type).c_str(),
                                             nullptr, static_cast<AvahiLookupFlags>(0), &AvahiSession::OnBrowse, this);
        return browser_ != nullptr;
    }

    void StopBrowsing() override {
        if (browser_) {
            avahi_service_browser_free(browser_);
            browser_ = nullptr;
        }
        // These have not answered yet; freed here, they cannot call OnResolve later.
        for (AvahiServiceResolver* r : resolvers_) avahi_service_resolver_free(r);
        resolvers_.clear();
        listener_ = nullptr;
    }

    void Poll() override {
        if (!poll_) return;
        // A few rounds with no timeout: enough to drain a burst, never a wait.
        for (int i = 0; i < 8 && !failed_; i++)
            if (avahi_simple_poll_iterate(poll_, 0) != 0) break;
    }

    bool Alive() const override { return client_ && !failed_; }
    std::string AnnouncedName() const override { return committed_ ? name_ : std::string(); }

private:
    // Follows the daemon's state. An announcement made too early, or dropped while the host name
    // was being settled, is published from here once the client runs.
    static void OnClient(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<AvahiSession*>(data);
        // avahi_client_new calls back before it returns the client.
        if (!self->client_) self->client_ = client;
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                // committed_ keeps a service that is already registered from being added twice.
                if (self->wantAnnounce_ && !self->committed_) self->Publish();
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host name is being (re)probed: announce again once it runs.
                if (self->group_) avahi_entry_group_reset(self->group_);
                self->committed_ = false;
                break;
            case AVAHI_CLIENT_FAILURE:
                // Final for this session: nothing clears failed_, so Announce and Browse refuse
                // and Poll stops dispatching.
                self->failed_ = true;
                if (self->status_) self->status_(false, avahi_client_errno(client));
                break;
            case AVAHI_CLIENT_CONNECTING: break;
        }
    }

    // Registers the stored service under name_. Entries only collect in the group until the
    // commit, so every path that comes here again empties the group first.
    bool Publish() {
        committed_ = false;
        if (avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return true;  // later, from OnClient
        if (!group_) group_ = avahi_entry_group_new(client_, &AvahiSession::OnGroup, this);
        if (!group_) return Fail(avahi_client_errno(client_));
        AvahiStringList* list = nullptr;
        // avahi_string_list_add puts each string in front, so the walk goes backwards to keep the
        // order: for {"a", "b"} it adds "b", then "a", and the list reads a, b.
        for (auto it = txt_.rbegin(); it != txt_.rend(); ++it) list = avahi_string_list_add(list, it->c_str());
        int error = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), name_.c_str(),
            type_.c_str(), nullptr, nullptr, static_cast<uint16_t>(port_), list);
        // The list is freed before the result is looked at, so no return below leaks it.
        avahi_string_list_free(list);
        // A clash can show at once here, or after the commit, when OnGroup hears of it.
        if (error == AVAHI_ERR_COLLISION) return Rename();
        if (error < 0) return Fail(error);
        error = avahi_entry_group_commit(group_);
        if (error < 0) return Fail(error);
        committed_ = true;
        return true;
    }

    // Tries the next name Avahi suggests, such as "Zibro #2" after "Zibro". Rename and Publish can
    // call each other, and renames_ bounds that: the first 20 collisions of an announcement each
    // lead to a new name, the 21st returns false.
    bool Rename() {
        if (status_) status_(true, AVAHI_ERR_COLLISION);
        if (++renames_ > kMaxRenames) return false;
        char* next = avahi_alternative_service_name(name_.c_str());
        name_ = next;
        // Avahi allocated the name, so avahi_free releases it once name_ has its copy.
        avahi_free(next);
        // The group must be empty before Publish adds the service under its new name.
        avahi_entry_group_reset(group_);
        return Publish();
    }

    // Returns false so that callers can report and leave in one statement. When Announce called
    // Publish, the status listener runs inside Announce.
    bool Fail(int error) {
        if (status_) status_(false, error);
        return false;
    }

    static void OnGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<AvahiSession*>(data);
        // Takes the group in case this call comes before avahi_entry_group_new has returned, since
        // Rename works on group_.
        if (!self->group_) self->group_ = group;
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->committed_ = false;
            self->Rename();
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->committed_ = false;
            self->Fail(avahi_client_errno(self->client_));
        }
    }

    // An arrival brings only name, type and domain, so a resolver is started to fetch port,
    // address and TXT strings. Other events, such as the end of the first batch, are ignored.
    static void OnBrowse(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiSession*>(data);
        if (event == AVAHI_BROWSER_NEW) {
            AvahiServiceResolver* r =
                avahi_service_resolver_new(self->client_, iface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                           static_cast<AvahiLookupFlags>(0), &AvahiSession::OnResolve, self);
            // Remembered so that StopBrowsing can free it while it is still waiting.
            if (r) self->resolvers_.push_back(r);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            // A departure needs no resolving. Name, type, domain and interface tell which arrival
            // it ends; the other fields keep their defaults.
            DnsSdServiceEvent e;
            e.removed = true;
            e.name = name ? name : "";
            e.type = type ? type : "";
            e.domain = domain ? domain : "";
            e.interfaceIndex = iface;
            self->Deliver(e);
        }
    }

    // A copy runs, so a listener may stop browsing from inside its own call.
    void Deliver(const DnsSdServiceEvent& e) {
        if (Listener listener = listener_) listener(e);
    }

    // Copies the answer into an event of our own, since Avahi's strings are not ours to keep.
    static void OnResolve(AvahiServiceResolver* r, AvahiIfIndex iface, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char* type, const char* domain, const char*,
                          const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags flags, void* data) {
        auto* self = static_cast<AvahiSession*>(data);
        // One answer is all a resolver is for; a failed one (the service left
        // before it resolved) reports nothing.
        for (auto it = self->resolvers_.begin(); it != self->resolvers_.end(); ++it)
            if (*it == r) {
                self->resolvers_.erase(it);
                break;
            }
        if (event == AVAHI_RESOLVER_FOUND) {
            DnsSdServiceEvent e;
            e.name = name ? name : "";
            e.type = type ? type : "";
            e.domain = domain ? domain : "";
            e.interfaceIndex = iface;
            e.port = port;
            e.ownService = (flags & AVAHI_LOOKUP_RESULT_OUR_OWN) != 0;
            e.local = (flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0;
            // Built with the stored size, because a TXT string may contain zero bytes.
            for (AvahiStringList* s = txt; s; s = avahi_string_list_get_next(s))
                e.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(s)),
                                   avahi_string_list_get_size(s));
            // An address of another family leaves ipv4 empty, and the event is still delivered.
            if (address && address->proto == AVAHI_PROTO_INET) {
                char text[INET_ADDRSTRLEN] = {};
                if (inet_ntop(AF_INET, &address->data.ipv4.address, text, sizeof text)) e.ipv4.push_back(text);
            }
            // Freed before the listener runs and already off the list, so a listener that calls
            // StopBrowsing cannot free it a second time.
            avahi_service_resolver_free(r);
            self->Deliver(e);
            return;
        }
        avahi_service_resolver_free(r);
    }

    AvahiSimplePoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    // Resolvers still waiting for their answer; OnResolve takes each one out before freeing it.
    std::vector<AvahiServiceResolver*> resolvers_;
    Listener listener_;
    bool failed_ = false;
    bool wantAnnounce_ = false;
    // True from a successful commit until a collision, a group failure or a new Publish.
    bool committed_ = false;
    int renames_ = 0;
    // name_ is the name being tried now, which Rename changes; type_ has no final dot.
    std::string name_, type_;
    int port_ = 0;
    std::vector<std::string> txt_;
};

}  // namespace

// When Start fails, the session is destroyed here along with anything it had made.
std::unique_ptr<DnsSdSession> DnsSdSession::Open(std::string* why) {
    auto session = std::make_unique<AvahiSession>();
    if (!session->Start(why)) return nullptr;
    return session;
}
