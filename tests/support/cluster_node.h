// cluster_node.h -- one room server of a test cluster: a real RoomServer over ENet on loopback whose
// directory is a real Redis registry (tests/support/redis_server.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "net/cluster/redis_registry.h"
#include "net/server/room_server_host.h"
#include "tests/support/redis_server.h"

namespace net::testing {

constexpr const char* TestClusterKey = "cluster-test-key-0123456789";

class ClusterNode {
public:
    /// Starts a server on a free port registered under prefix (in the shared test Redis unless redisPort
    /// names another); the text says what failed.
    std::string Start(const std::string& prefix, server::ServerSettings settings,
                      std::uint32_t expiryMs = 1500, std::uint16_t redisPort = 0) {
        cluster::RegistrySettings r;
        r.redisHost = "127.0.0.1";
        r.redisPort = redisPort != 0 ? redisPort : RedisServer::Shared().Port();
        r.keyPrefix = prefix;
        r.clusterKey = TestClusterKey;
        r.expiryMs = expiryMs;
        r.timeoutMs = 250;
        m_registry = std::make_unique<cluster::RedisRegistry>(r);
        settings.cluster.directory = m_registry.get();
        m_host = std::make_unique<server::RoomServerHost>();
        if (std::string problem = m_host->Start("127.0.0.1", 0, std::move(settings)); !problem.empty()) {
            return problem;
        }
        m_registry->SetPublicAddress("127.0.0.1", m_host->Port());
        return m_registry->Start();
    }
    /// A clean stop: the entry leaves the registry at once.
    void Stop() {
        if (m_registry) {
            m_registry->Stop();
        }
        if (m_host) {
            m_host->Stop();
        }
    }
    /// As a crash: the server stops answering and its entry is left to expire.
    void Kill() {
        if (m_registry) {
            m_registry->Abandon();
        }
        if (m_host) {
            m_host->Stop();
        }
    }
    ~ClusterNode() { Stop(); }

    std::uint16_t Port() const { return m_host->Port(); }
    server::RoomServerHost& Host() { return *m_host; }
    cluster::RedisRegistry& Registry() { return *m_registry; }

private:
    std::unique_ptr<cluster::RedisRegistry> m_registry;
    std::unique_ptr<server::RoomServerHost> m_host;
};

}  // namespace net::testing
