// What the Messages screen needs from the call controller. Until a controller provides
// this context, calls are reported unsupported and the call buttons stay disabled.
import { createContext } from "react";

export interface CallControls {
  supported: boolean;
  start: (peerAccountId: string, peerName: string, video: boolean, level: string) => void;
}

export const CallControlsContext = createContext<CallControls>({ supported: false, start: () => {} });
