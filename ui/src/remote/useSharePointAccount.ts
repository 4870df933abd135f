// The signed-in Microsoft account as one component sees it: loaded once, then kept in step with
// its own sign-in and sign-out.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../foundation';
import { sharePointServices, type SharePointAccountInfo, type SharePointServices } from './sharepoint';

export interface SharePointAccountState {
  account: SharePointAccountInfo | null;
  loading: boolean;
  signingIn: boolean;
  error: string | null;
  signIn(): Promise<SharePointAccountInfo>;
  signOut(): Promise<void>;
}

export function useSharePointAccount(services: SharePointServices = sharePointServices): SharePointAccountState {
  const [account, setAccount] = useState<SharePointAccountInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [signingIn, setSigningIn] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    services
      .getAccount()
      .then((found) => alive && setAccount(found))
      .catch(() => {})
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, [services]);

  const signIn = useCallback(async () => {
    setSigningIn(true);
    setError(null);
    try {
      const signedIn = await services.signIn();
      setAccount(signedIn);
      return signedIn;
    } catch (failure) {
      setError(errorText(failure));
      throw failure;
    } finally {
      setSigningIn(false);
    }
  }, [services]);

  const signOut = useCallback(async () => {
    setError(null);
    try {
      await services.signOut();
      setAccount(null);
    } catch (failure) {
      setError(errorText(failure));
      throw failure;
    }
  }, [services]);

  return { account, loading, signingIn, error, signIn, signOut };
}
