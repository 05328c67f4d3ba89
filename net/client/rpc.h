// rpc.h -- RPC targets and the typed binding of a registered method to the values that arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "net/client/network_types.h"
#include "net/client/values.h"

namespace net {

enum class RpcTargets : std::uint8_t {
    All,             ///< everyone in the room, this client included (through the server, in order)
    Others,          ///< everyone but this client
    MasterClient,    ///< the master client only (this client when it is master)
    AllBuffered,     ///< as All, and kept by the server for players who join later
    OthersBuffered,  ///< as Others, and kept for later joiners
};

const char* ToString(RpcTargets target);

namespace detail {

enum class RpcCallResult : std::uint8_t { Called, NoReceiver, BadArguments };

/// Calls a bound method with the values of one RPC; on BadArguments, error says which value was wrong.
using RpcInvoker = std::function<RpcCallResult(const ValueArray&, const MessageInfo&, std::string& error)>;

template <class... P>
struct RpcParams {
    using Decayed = std::tuple<std::decay_t<P>...>;
    static constexpr std::size_t Count = sizeof...(P);
    static constexpr bool WantsInfo = [] {
        if constexpr (Count == 0) {
            return false;
        } else {
            return std::is_same_v<std::tuple_element_t<Count - 1, Decayed>, MessageInfo>;
        }
    }();
    /// Parameters that come from the message's values.
    static constexpr std::size_t ValueCount = Count - (WantsInfo ? 1 : 0);
    template <std::size_t I>
    using Arg = std::tuple_element_t<I, Decayed>;
};

template <class... P>
inline constexpr bool NoMutableRefs = ((!std::is_lvalue_reference_v<P> ||
                                        std::is_const_v<std::remove_reference_t<P>>)&&...);

template <class Params, std::size_t... I>
bool ConvertArgs(const ValueArray& values,
                 std::tuple<std::optional<typename Params::template Arg<I>>...>& out, std::string& error,
                 std::index_sequence<I...>) {
    bool ok = true;
    [[maybe_unused]] auto one = [&](auto index, auto& slot) {  // unused for RPCs without values
        constexpr std::size_t i = decltype(index)::value;
        if (!ok) {
            return;
        }
        using T = typename Params::template Arg<i>;
        slot = FromValue<T>(values[i]);
        if (!slot) {
            ok = false;
            error = "parameter " + std::to_string(i) + ": expected " + ExpectedTypeName<T>() + ", got " +
                    KindName(values[i].Kind());
        }
    };
    (one(std::integral_constant<std::size_t, I>{}, std::get<I>(out)), ...);
    return ok;
}

/// Binds method to whatever component resolve() gives at call time (null: the receiver is gone).
template <class C, class Method, class Resolve, class... P>
RpcInvoker MakeRpcInvoker(Resolve resolve, Method method) {
    static_assert(NoMutableRefs<P...>, "RPC parameters are values or const references");
    using Params = RpcParams<P...>;
    return [resolve = std::move(resolve), method](const ValueArray& values, const MessageInfo& info,
                                                  std::string& error) -> RpcCallResult {
        C* target = resolve();
        if (target == nullptr) {
            return RpcCallResult::NoReceiver;
        }
        if (values.size() != Params::ValueCount) {
            error = "expected " + std::to_string(Params::ValueCount) + " parameters, got " +
                    std::to_string(values.size());
            return RpcCallResult::BadArguments;
        }
        constexpr std::size_t N = Params::ValueCount;
        return [&]<std::size_t... I>(std::index_sequence<I...> seq) {
            std::tuple<std::optional<typename Params::template Arg<I>>...> args;
            if (!ConvertArgs<Params>(values, args, error, seq)) {
                return RpcCallResult::BadArguments;
            }
            if constexpr (Params::WantsInfo) {
                (target->*method)(std::move(*std::get<I>(args))..., info);
            } else {
                (void)info;
                (target->*method)(std::move(*std::get<I>(args))...);
            }
            return RpcCallResult::Called;
        }
        (std::make_index_sequence<N>{});
    };
}

}  // namespace detail
}  // namespace net
