// Small pieces the integration pages share: notices in the page's colours and inline code.
import type { ReactNode } from 'react';
import { openExternalUrl } from '../../foundation';

export function SavedNote() {
  return <span className="integration-saved">Saved</span>;
}

export function SettingsError({ text }: { text: string }) {
  return (
    <div className="integration-notice danger" role="alert">
      {text}
    </div>
  );
}

export function Notice({ tone, children, title }: { tone: 'success' | 'danger' | 'warning' | 'info'; children: ReactNode; title?: string }) {
  return (
    <div className={`integration-notice ${tone}`} role={tone === 'danger' ? 'alert' : 'status'}>
      {title && <div className="integration-notice-title">{title}</div>}
      {children}
    </div>
  );
}

export function Code({ children }: { children: ReactNode }) {
  return <code className="integration-code">{children}</code>;
}

// A link that opens in the default browser.
export function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      className="integration-link"
      onClick={(e) => {
        e.preventDefault();
        void openExternalUrl(href);
      }}
    >
      {children}
    </a>
  );
}
