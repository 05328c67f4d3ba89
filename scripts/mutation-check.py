#!/usr/bin/env python3
"""Undoes each of the room server's and the account service's security fixes in turn and checks that its tests
then fail.

Each mutation is a small source edit restoring the old, unsafe behaviour. The script applies one, builds the
test program in build/mut (a debug build of its own), runs the named tests, and puts the file back before
the next; a mutation whose tests still pass is a hole. It refuses to start when a file it edits has
uncommitted changes, and it restores every file even when interrupted.

    taskset -c 0-11 python3 scripts/mutation-check.py [mutation-id ...]
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "mut")
RS = "net/server/room_server.cpp"
LB = "net/server/lobbies.cpp"
RM = "net/server/rooms.cpp"
RL = "net/server/relay.cpp"
VW = "net/server/views.cpp"
HP = "net/server/held_places.cpp"
OB = "net/server/outbox.cpp"
SI = "net/server/sign_in.cpp"
ET = "net/transport/enet_transport.cpp"
AC = "apps/kestrune-server/account_commands.cpp"
CP = "accounts/connection_pool.cpp"
AS = "accounts/account_service.cpp"
PG = "accounts/postgres_account_store.cpp"
ACCOUNT_TESTS = "accounts_tests"
ROOM_TESTS = "net_room_tests"
BAN_TESTS = "net_server_account_ban_tests"

# (id, file, text, replacement, test program, gtest filter)
MUTATIONS = [
    ('buffer-bytes', RL,
     'room.bufferedBytes + size > limits.maxBufferedRpcBytesPerRoom ||\n            peer.bufferedBytes + size > limits.maxBufferedRpcBytesPerSender',
     'false', ROOM_TESTS, '*BufferedRpcsAreCapped*'),
    ('buffer-bytes-sender-only', RL,
     'peer.bufferedBytes + size > limits.maxBufferedRpcBytesPerSender',
     'false', ROOM_TESTS, '*BufferedRpcsAreCapped*'),
    ('buffer-bytes-room-only', RL,
     'room.bufferedBytes + size > limits.maxBufferedRpcBytesPerRoom ||',
     '', ROOM_TESTS, '*BufferedRpcsAreCapped*'),
    ('lobby-list-unthrottled', LB,
     'if (peer.lastRoomList == 0 || m_clock.now - peer.lastRoomList >= m_settings.limits.roomListIntervalMs) {',
     'if (true) {', ROOM_TESTS, '*LobbyListsAreThrottled*'),
    ('listed-properties-unbounded', RM,
     'if (EncodedSize(e.listedProperties) > m_settings.limits.maxListedPropertyBytes) {',
     'if (false) {', ROOM_TESTS, '*LobbyListsAreThrottled*'),
    ('peer-queue-unbounded', OB,
     'if (m_transport.QueuedBytes(peer.id) + buffer.size() > m_settings.limits.maxQueuedBytesPerPeer) {',
     'if (false) {', ROOM_TESTS, '*APeerThatStopsReading*'),
    ('enet-packet-defaults', ET,
     'host->maximumPacketSize = settings.maxPacketBytes;\n        host->maximumWaitingData = settings.maxWaitingDataBytes;',
     '', ROOM_TESTS, '*EnetRefusesHugePackets*'),
    ('enet-peers-per-address-default', ET,
     'host->duplicatePeers = settings.maxPeersPerAddress;',
     '', ROOM_TESTS, '*EnetRefusesHugePackets*'),
    ('flood-counts-messages', RS,
     'const double cost = std::max(MinMessageCost, static_cast<double>(body.size() + 2));',
     'const double cost = MinMessageCost;', ROOM_TESTS, '*OffenderIsDropped*'),
    ('second-connection-accepted', RS,
     'if (other.get() != &peer && !other->dropped',
     'if (false && other.get() != &peer && !other->dropped', ROOM_TESTS, '*OneConnectionPerAccount*'),
    ('no-recheck-of-connected', RS,
     'if (m_settings.auth.standing && now - m_lastRecheck >= 50) {',
     'if (false) {', ROOM_TESTS, '*BannedPlayersAreDropped*'),
    ('no-ban-check-at-sign-in', SI,
     'if (settings.auth.standing && !settings.auth.standing(userId)) {',
     'if (false) {', ROOM_TESTS, '*BannedPlayersAreDropped*'),
    ('wrong-passwords-unlimited', RM,
     'if (account.count >= limits.maxWrongPasswordsPerAccount ||\n        (address != nullptr && address->count >= limits.maxWrongPasswordsPerAddress)) {',
     'if (false) {', ROOM_TESTS, '*PasswordGuessing*'),
    ('wrong-passwords-per-address-unbounded', RM,
     '||\n        (address != nullptr && address->count >= limits.maxWrongPasswordsPerAddress)) {\n        return false;',
     ') {\n        return false;', ROOM_TESTS, '*PasswordGuessingIsLimitedPerAddressAcrossAccounts*'),
    ('wrong-passwords-shared-by-all-guessers', RM,
     'WrongPasswords& account = Entry(m_byAccount, peer.userId);',
     'WrongPasswords& account = Entry(m_byAccount, std::string());', ROOM_TESTS,
     '*PasswordGuessingIsLimitedPerGuesserNeverByRefusingTheRightPasswordToOthers*'),
    ('score-unbounded', "net/server/members.cpp",
     'if (msg.score < m_settings.limits.minScore || msg.score > m_settings.limits.maxScore) {',
     'if (false) {', ROOM_TESTS, '*ScoresOutsideTheServersRange*'),
    ('log-raw-everywhere', "net/protocol/room_model.cpp",
     'std::string EscapeForLog(std::string_view text) {\n',
     'std::string EscapeForLog(std::string_view text) {\n    return std::string(text);\n', ROOM_TESTS, '*ClientTextIsLoggedEscaped*:*LogText*'),
    ('log-raw-room-name', RM,
     'spdlog::info("room \\"{}\\" created by {}", EscapeForLog(made->info.name),',
     'spdlog::info("room \\"{}\\" created by {}", made->info.name,', ROOM_TESTS, '*ClientTextIsLoggedEscaped*'),
    ('log-raw-username', SI,
     '"peer {}: authentication refused for user \\"{}\\"", peer.id,\n                     EscapeForLog(hello.username));',
     '"peer {}: authentication refused for user \\"{}\\"", peer.id,\n                     hello.username);', ROOM_TESTS, '*ClientTextIsLoggedEscaped*'),
    ('log-raw-rpc-method', RL,
     'EscapeForLog(name != nullptr ? *name : std::string()), ToString(reason));',
     '(name != nullptr ? *name : std::string()), ToString(reason));', ROOM_TESTS, '*ClientTextIsLoggedEscaped*'),
    ('log-raw-removal-reason', RS,
     'EscapeForLog(target->userId), EscapeForLog(msg.reason));',
     'EscapeForLog(target->userId), msg.reason);', ROOM_TESTS, '*ClientTextIsLoggedEscaped*'),
    ('lobbies-never-freed', LB,
     'if (lobby->members.empty()) {\n        // Its rooms',
     'if (false) {\n        // Its rooms', ROOM_TESTS, '*JunkLobbiesAreFreed*'),
    ('lobby-bound-keeps-out-of-open-lobbies', LB,
     'if (!IsOpen(name)) {\n        const auto& limits',
     'if (true) {\n        const auto& limits', ROOM_TESTS, '*JunkLobbiesAreFreed*'),
    ('lobby-bound-per-server-only', LB,
     'peer.lobbiesOpened >= limits.maxLobbiesPerConnection || ',
     '', ROOM_TESTS, '*JunkLobbiesAreFreed*'),
    ('room-list-in-one-part', LB,
     'if (!part.rooms.empty() && bytes + size > PartBytes) {',
     'if (false) {', ROOM_TESTS, '*RoomListsLargerThanAPacketArriveWhole*'),
    ('room-state-in-one-part', RM,
     'if (bytes + size > PartBytes && !partEmpty) {',
     'if (false) {', ROOM_TESTS, '*AJoinerOfARoomWhoseStateIsLargerThanAPacketGetsItWhole*'),
    ('refused-send-ignored', OB,
     'EscapeForLog(peer.userId), buffer.size());\n        MarkForDrop(peer);',
     'EscapeForLog(peer.userId), buffer.size());', ROOM_TESTS, '*APacketTheTransportRefusesEndsItsReceiversConnection*'),
    ('resume-key-spent-and-not-renewed', HP,
     'peer.resumeKey = NewResumeKey();\n    peer.state = InRoom;',
     'peer.state = InRoom;', ROOM_TESTS, '*APlaceTakenBackCanBeTakenBackAgainAfterTheNextDrop*'),
    ('held-places-per-address-unbounded', HP,
     'return static_cast<std::size_t>(fromThere) < m_settings.limits.maxHeldPlacesPerAddress;',
     'return fromThere >= 0;', ROOM_TESTS, '*HeldPlacesAreBoundedPerAddress*'),
    ('held-place-keeps-a-full-room', RS,
     'Peer* held = code == ErrorCode::GameFull ? m_held.OldestIn(*room) : nullptr;',
     'Peer* held = nullptr;', ROOM_TESTS, '*AHeldPlaceOfAFullRoomGoesWhenSomeoneElseWantsIn*'),
    ('creations-unbounded-per-sender', VW,
     ' ||\n        peer.creationBytes + frame.size() > limits.maxCreationBytesPerSender) {',
     ') {', ROOM_TESTS, '*CreationsAreHeldNearTheirWireSizeBoundedPerSender*'),
    ('creations-unbounded-per-room', VW,
     'room.creationBytes + frame.size() > limits.maxCreationBytesPerRoom ||\n        ',
     '', ROOM_TESTS, '*ARoomsCreationsAreBoundedInBytesWhoeverMakesThem*'),
    ('destroyed-creation-keeps-its-share', VW,
     'room.creationBytes -= std::min(room.creationBytes, size);',
     '', ROOM_TESTS, '*ARoomsCreationsAreBoundedInBytesWhoeverMakesThem*'),
    ('lobby-lists-sent-whole', LB,
     'if (only == nullptr && lobby.synced && lobby.owed == 0 && EncodeChanges(lobby, list)) {',
     'if (false) {', ROOM_TESTS, '*AFlippedListedKeyReachesTheLobbyAsOneChangedEntryPerInterval*'),
    ('lobby-changes-not-coalesced', LB,
     'if (lobby->changed && now - lobby->lastSent >= interval) {',
     'if (lobby->changed) {', ROOM_TESTS, '*AFlippedListedKeyReachesTheLobbyAsOneChangedEntryPerInterval*'),
    ('stream-work-unbudgeted', RL,
     'if (!TakeWork(peer, m_stream.entries.size() * (room.members.size() - 1))) {',
     'if (false) {', ROOM_TESTS, '*WhatAStreamCostsToFanOutIsBoundedPerSenderBesideItsBytes*'),
    ('rpc-work-counted-once', RL,
     '? room.members.size()\n                            : 1)) {',
     '? 1\n                            : 1)) {', ROOM_TESTS, '*AnRpcToTheRoomCostsTheSameBudgetOncePerMember*'),
    ('enet-waiting-data-default', ET,
     'host->maximumWaitingData = settings.maxWaitingDataBytes;',
     '', ROOM_TESTS, '*EnetRefusesHugePackets*'),
    ('enet-packet-size-default', ET,
     'host->maximumPacketSize = settings.maxPacketBytes;',
     '', ROOM_TESTS, '*EnetRefusesHugePackets*'),
    ('ban-source-not-wired', AC,
     '        server.auth.standing = backend->Standing();  // bans reach connected players too\n',
     '', BAN_TESTS, '*AccountBans*'),
    ('ban-source-only-in-external-mode', AC,
     '    if (backend != nullptr) {\n        server.auth.standing',
     '    if (backend != nullptr && server.auth.mode == net::server::AuthMode::External) {\n        server.auth.standing', BAN_TESTS, '*AccountBans*'),
    ('ban-source-ignores-store', AC,
     'return !bans || bans.Value().empty();',
     'return true || !bans || bans.Value().empty();', BAN_TESTS, '*AccountBans*'),
    ('no-recheck-of-connected', RS,
     'if (m_settings.auth.standing && now - m_lastRecheck >= 50) {',
     'if (false) {', BAN_TESTS, '*AccountBans*'),
    ('accounts-connections-per-address-unbounded', CP,
     '} else if (counted && count >= m_limits.maxPerAddress) {',
     '} else if (false) {', ACCOUNT_TESTS, '*ConnectionFlood*:*ConnectionsPerAddressAreBounded*'),
    ('accounts-no-request-deadline', CP,
     'stream.SetDeadline(Clock::now() + m_limits.requestTime);',
     '', ACCOUNT_TESTS, '*TrickledByteByByte*'),
    ('accounts-connection-queue-unbounded', CP,
     '} else if (m_waiting.size() >= m_limits.maxQueued) {',
     '} else if (false) {', ACCOUNT_TESTS, '*BeyondTheQueue*'),
    ('accounts-kept-alive-never-yields', CP,
     'if (m_starved.load() && now - start >= grace) {',
     'if (false && now - start >= grace) {', ACCOUNT_TESTS, '*BeyondTheQueue*'),
    ('accounts-silent-connections-keep-threads', CP,
     'first ? m_limits.idleGrace : std::chrono::milliseconds(0)',
     'first ? m_limits.requestTime : std::chrono::milliseconds(0)', ACCOUNT_TESTS, '*WithoutAWholeRequest*'),
    ('accounts-dribbled-requests-keep-threads', CP,
     'm_busy.load() ? std::min(until, m_started + m_busyTime) : until',
     'until', ACCOUNT_TESTS, '*WithoutAWholeRequest*'),
    ('accounts-closing-answer-keeps-connection', CP,
     'closed = closed || t_answerCloses;',
     '', ACCOUNT_TESTS, '*AnAnswerThatSaysClose*:*BodyOfARateLimited*:*BodyLeftUnread*'),
    ('accounts-rate-limited-body-read-on', AS,
     'res.set_header("Connection", "close");  // its body is left unread',
     '', ACCOUNT_TESTS, '*BodyOfARateLimited*'),
    ('accounts-creation-without-network-share', "accounts/rate_limiter.cpp",
     'if (network.Available(m_limits.networkCreationPerSecond, m_limits.networkCreationBurst, now) < 1 ||',
     'if (false ||', ACCOUNT_TESTS, '*AfterAFloodFromManyAddresses*:RateLimiter.*'),
    ('accounts-forwarded-for-ignored', AS,
     'if (m_limiter->Take(ClientOf(req), m_settings.clock())) {',
     'if (m_limiter->Take(req.remote_addr, m_settings.clock())) {', ACCOUNT_TESTS, '*TrustedProxyNames*'),
    ('accounts-forwarded-for-from-anyone', "accounts/network_address.cpp",
     'if (trusted.Empty() || !trusted.Contains(peer)) {',
     'if (trusted.Empty()) {', ACCOUNT_TESTS, '*TrustedProxyNames*:ClientAddress.*'),
    ('accounts-postgres-no-retry', PG,
     'if (result || !c->Lost()) {',
     'if (true) {', ACCOUNT_TESTS, 'PostgresRecovery.*'),
    ('accounts-postgres-retry-asks-twice', PG,
     'if (!allowed) {',
     'if (true) {', ACCOUNT_TESTS, 'PostgresRecovery.*'),
]


def run(command):
    return subprocess.run(command, shell=True, cwd=ROOT, capture_output=True, text=True)


def main(only):
    chosen = [m for m in MUTATIONS if not only or m[0] in only]
    files = sorted({m[1] for m in chosen})
    dirty = run("git status --porcelain -- " + " ".join(files)).stdout.strip()
    if dirty:
        sys.exit("uncommitted changes in files the mutations edit:\n" + dirty)
    if run(f"cmake -S . -B {BUILD} -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BENCH=OFF").returncode:
        sys.exit("configure failed")
    holes = 0
    for mid, path, text, replacement, program, test_filter in chosen:
        full = os.path.join(ROOT, path)
        with open(full) as f:
            original = f.read()
        if original.count(text) != 1:
            print(f"{mid}: the text to mutate is not in {path} exactly once; update this script")
            holes += 1
            continue
        try:
            with open(full, "w") as f:
                f.write(original.replace(text, replacement))
            built = run(f"cmake --build {BUILD} -j 5 --target {program}")
            if built.returncode:
                print(f"{mid}: does not build\n{built.stdout[-1500:]}")
                holes += 1
                continue
            tests = run(f"{BUILD}/tests/{program} --gtest_filter='{test_filter}'")
            caught = tests.returncode != 0
            holes += 0 if caught else 1
            print(f"{mid}: {'caught' if caught else 'NOT CAUGHT'} by {test_filter}", flush=True)
        finally:
            with open(full, "w") as f:
                f.write(original)
    for program in sorted({m[4] for m in chosen}):
        run(f"cmake --build {BUILD} -j 5 --target {program}")
        if run(f"{BUILD}/tests/{program}").returncode:
            print(f"{program} fails with every fix in place")
            holes += 1
    sys.exit(1 if holes else 0)


if __name__ == "__main__":
    main(set(sys.argv[1:]))
