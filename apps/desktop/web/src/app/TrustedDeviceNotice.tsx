import { Wordmark } from "../ui/Logo";

// Shown where no core can be reached: a plain browser without a bridge token.
export function TrustedDeviceNotice() {
  return (
    <div className="onboard">
      <div className="card">
        <div style={{ marginBottom: 18 }}>
          <Wordmark height={32} />
        </div>
        <h2>Open Vozero on a trusted device</h2>
        <div className="sub">
          Vozero encrypts and decrypts only on endpoints that can protect your private keys. The browser version isn't available in this release — please use the Vozero desktop or mobile app.
        </div>
      </div>
    </div>
  );
}
