// Loads the day's figures from the server, falling back to the local outbox when it cannot be reached.
import { localDb } from "../../data/localDb";
import { apiClient } from "../../server/apiClient";
import type { TodaySummaryData } from "../../types";
import { buildLocalSummaryRecord } from "./summaryRecord";

/** What one load may change on screen. */
export interface SummaryView {
  showRecord(record: TodaySummaryData): void;
  setOffline(offline: boolean): void;
  finishLoading(): void;
}

/**
 * One load. A failing local read rejects after the loading state has ended, so the record shown
 * before stays under the offline badge.
 */
export async function loadSummaryInto(view: SummaryView): Promise<void> {
  try {
    let record: TodaySummaryData;
    try {
      record = (await apiClient.get<TodaySummaryData>("/billing/today-summary")).data;
    } catch (err) {
      view.setOffline(true);
      console.error("Failed to fetch summary:", err);
      view.showRecord(buildLocalSummaryRecord(await localDb.getLocalSummaryStats()));
      return;
    }
    view.showRecord(record);
    view.setOffline(false);
  } finally {
    view.finishLoading();
  }
}
