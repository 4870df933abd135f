// The Microsoft account as a page or dialog sees it: loaded once, signed in and out on request.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../../foundation';
import { getSharePointAccount, signInToSharePoint, signOutOfSharePoint, type SharePointAccountInfo } from '../services';

export interface SharePointAccountState {
  account: SharePointAccountInfo | null;
  loading: boolean;
  signingIn: boolean;
  error: string | null;
  signIn(): Promise<SharePointAccountInfo>;
  signOut(): Promise<void>;
}

export function useSharePointAccount(): SharePointAccountState {
  const [account, setAccount] = useState<SharePointAccountInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [signingIn, setSigningIn] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    getSharePointAccount()
      .then((found) => alive && setAccount(found))
      .catch(() => {})
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, []);
  const signIn = useCallback(async () => {
    setSigningIn(true);
    setError(null);
    try {
      const signedIn = await signInToSharePoint();
      setAccount(signedIn);
      return signedIn;
    } catch (e) {
      setError(errorText(e));
      throw e;
    } finally {
      setSigningIn(false);
    }
  }, []);
  const signOut = useCallback(async () => {
    setError(null);
    try {
      await signOutOfSharePoint();
      setAccount(null);
    } catch (e) {
      setError(errorText(e));
      throw e;
    }
  }, []);
  return { account, loading, signingIn, error, signIn, signOut };
}
