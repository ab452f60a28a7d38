// What screens may ask of the call controller. Outside one, calls are simply unavailable.
import { createContext, useContext } from "react";

export type CallContextValue = {
  start(peer: string, peerName: string, video: boolean, level: string): Promise<void>;
  supported: boolean;
};

export const CallContext = createContext<CallContextValue>({ start: async () => {}, supported: false });

export function useCalls(): CallContextValue {
  return useContext(CallContext);
}
