import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { errorText } from "../core/callCore";
import { setActiveToastHost, toast, ToastHost, type Toast } from "./toastHost";

export { toast };

export function ToastProvider({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState<Toast | null>(null);
  useEffect(() => {
    const host = new ToastHost(setShown);
    setActiveToastHost(host);
    return () => {
      setActiveToastHost(null);
      host.close();
    };
  }, []);
  return (
    <>
      {children}
      {shown && (
        <div className={shown.isError ? "toast err" : "toast"} role="status">
          {shown.text}
        </div>
      )}
    </>
  );
}

// A hook, one per screen or dialog: `run` shows failures as error toasts and returns
// undefined for them; `busy` is set while any of its runs is in progress.
export function runWithToast() {
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback(async <T,>(action: () => Promise<T>, successText?: string): Promise<T | undefined> => {
    setBusy(true);
    try {
      const result = await action();
      if (successText) toast(successText);
      return result;
    } catch (e) {
      toast(errorText(e), true);
      return undefined;
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);
  return { busy, run };
}
