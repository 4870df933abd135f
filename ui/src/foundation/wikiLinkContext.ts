// The wiki-link resolver the application root provides to everything that shows Markdown: the note
// surface and the Markdown fields of lists read it from here instead of building their own.
import { createContext, useContext } from 'react';

export interface WikiLinks {
  // The id of the document with that title (ignoring case), or null.
  resolveTitle: (title: string) => string | null;
  // Titles matching a query, for completion.
  listTitles: (query: string) => string[];
  onNavigate: (id: string) => void;
  // Creates a note named after a link to a missing document.
  onCreate: (title: string) => void;
}

export const WikiLinkContext = createContext<WikiLinks | null>(null);

export function useWikiLinks(): WikiLinks | null {
  return useContext(WikiLinkContext);
}
